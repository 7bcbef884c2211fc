#include "logger/logger.h"

#include <cstdio>
#include <cstdlib>

#include "logger/stdout.h"

namespace logger {

Logger Log;

void Logger::setLevel(Level level) {
    std::lock_guard lock(mutex_);
    level_ = level;
}

Level Logger::level() const {
    std::lock_guard lock(mutex_);
    return level_;
}

void Logger::setFormatter(Formatter formatter) {
    std::lock_guard lock(mutex_);
    formatter_ = std::move(formatter);
}

void Logger::setField(std::string key, FieldValue value) {
    std::lock_guard lock(mutex_);
    fields_[std::move(key)] = std::move(value);
}

void Logger::setOutput(std::shared_ptr<LineWriter> output) {
    std::lock_guard lock(mutex_);
    output_ = std::move(output);
}

std::shared_ptr<LineWriter> Logger::output() const {
    std::lock_guard lock(mutex_);
    return output_;
}

void Logger::write(Level level, const std::source_location& where, std::string message) {
    std::lock_guard lock(mutex_);
    if (level > level_) {
        return;
    }
    Entry entry{.level = level,
                .time = std::chrono::system_clock::now(),
                .message = std::move(message),
                .file = where.file_name(),
                .line = where.line(),
                .function = where.function_name(),
                .fields = {fields_.begin(), fields_.end()}};
    if (output_) {
        output_->write(formatter_.Format(entry));
        if (level <= Level::Fatal) {
            output_->flush();
        }
    }
}

void Logger::flush() {
    std::lock_guard lock(mutex_);
    if (output_) {
        output_->flush();
    }
}

std::filesystem::path logFilePath(const std::filesystem::path& supportDir) {
    return supportDir / "vetrahub.log";
}

void InitLogger(Level level, const std::string& version, const std::filesystem::path& supportDir,
                RotationSettings rotation) {
    const auto path = logFilePath(supportDir);
    Println(path.string());
    Log.setOutput(std::make_shared<RotatingFileWriter>(path, rotation));
    Log.setFormatter(
        Formatter{.TimestampFormat = "%Y-%m-%d %H:%M:%S",
                  .LogFormat = "[%lvl%][%time%]: -  %msg% (%f%) (%method%) " + version + "\n"});
    Log.setLevel(level);
    Log.setField("app", std::string("vetra.hub"));
    Log.setField("function", std::string("func"));
}

void Site::emit(std::string message) const {
    if (level_ == Level::Panic) {
        Log.write(level_, where_, message);
        throw Panic(message);
    }
    Log.write(level_, where_, std::move(message));
    if (level_ == Level::Fatal) {
        // No destructors run: other threads may still be using what they would destroy.
        std::fflush(stdout);
        std::_Exit(1);
    }
}

}  // namespace logger
