/*
 * Formats each log line, hands it to the writer and decides when that writer is flushed, under one
 * mutex. A call site's `emit` reaches `Logger::write`, which drops entries by level, has
 * `formatLine` build the line in reused buffers, then flushes at once or leaves the batch to the
 * thread running `flushLoop`. `siteText`, `timeText` and `formatLine` take no lock themselves and
 * rely on the caller holding `mutex_`.
 */
#include "logger/logger.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>

#include "logger/stdout.h"

namespace logger {

Logger Log;

// The thread is joined first, so it no longer touches members about to be destroyed; the flush
// then takes what still waits.
Logger::~Logger() {
    stopFlushing();
    flush();
}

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
    // The prepared template depends on both the formatter and the fields, so either setter must
    // rebuild it.
    template_ = LineTemplate::prepare(formatter_, fields_);
    // Makes the next line render its time again: the layout may have changed within the same
    // second.
    timeSecond_ = -1;
}

void Logger::setField(std::string key, FieldValue value) {
    std::lock_guard lock(mutex_);
    fields_[std::move(key)] = std::move(value);
    template_ = LineTemplate::prepare(formatter_, fields_);
}

void Logger::setOutput(std::shared_ptr<LineWriter> output) {
    std::lock_guard lock(mutex_);
    // Lines the old writer still holds go out before it is replaced, so nothing is left waiting
    // afterwards.
    if (output_) {
        output_->flush();
    }
    output_ = std::move(output);
    unflushed_ = false;
}

std::shared_ptr<LineWriter> Logger::output() const {
    std::lock_guard lock(mutex_);
    return output_;
}

// Keys compare addresses, not text, so a lookup hashes just two pointers; equal text at two
// addresses merely gets two entries. The path `src/a/b.cpp` is kept as `b.cpp:`, ready for the
// line number. The returned reference stays valid while the map grows.
const Logger::SiteText& Logger::siteText(const std::source_location& where) {
    const SiteKey key{where.file_name(), where.function_name()};
    auto found = sites_.find(key);
    if (found == sites_.end()) {
        const std::string_view file = where.file_name();
        const auto slash = file.rfind('/');
        SiteText text{
            .file =
                std::string(slash == std::string_view::npos ? file : file.substr(slash + 1)) + ":",
            .method = qualifiedFunctionName(where.function_name())};
        found = sites_.emplace(key, std::move(text)).first;
    }
    return found->second;
}

const std::string& Logger::timeText(std::chrono::system_clock::time_point time) {
    // The layouts show whole seconds: one rendering serves every line of the same second.
    const auto second = std::chrono::system_clock::to_time_t(time);
    if (second != timeSecond_) {
        timeText_ = localTimeText(time, formatter_.TimestampFormat);
        timeSecond_ = second;
    }
    return timeText_;
}

void Logger::formatLine(Level level, const std::source_location& where, std::string_view message) {
    const auto now = std::chrono::system_clock::now();
    line_.clear();
    if (template_) {
        const auto& site = siteText(where);
        fileAndLine_ = site.file;
        char digits[16];
        fileAndLine_.append(digits,
                            std::to_chars(digits, digits + sizeof digits, where.line()).ptr);
        safeMessage_.clear();
        appendSafely(safeMessage_, message);
        boundMessage(safeMessage_);
        if (template_->write(line_, {.level = level,
                                     .fileAndLine = fileAndLine_,
                                     .time = timeText(now),
                                     .message = safeMessage_,
                                     .method = site.method})) {
            return;
        }
    }
    // A line whose values hold placeholders of their own takes the general replacement.
    line_ = formatter_.Format(Entry{.level = level,
                                    .time = now,
                                    .message = std::string(message),
                                    .file = where.file_name(),
                                    .line = where.line(),
                                    .function = where.function_name(),
                                    .fields = {fields_.begin(), fields_.end()}});
}

void Logger::write(Level level, const std::source_location& where, std::string message) {
    std::lock_guard lock(mutex_);
    // Less severe levels have greater values, so these entries are dropped before any formatting
    // is paid for.
    if (level > level_ || !output_) {
        return;
    }
    formatLine(level, where, message);
    output_->write(line_);
    if (level <= Level::Fatal || flushDelay_.count() == 0) {
        output_->flush();
        unflushed_ = false;
        return;
    }
    if (unflushed_) {
        return;  // the batch under way takes it
    }
    // A line after a quiet spell goes out at once; one that follows a write closely starts a
    // batch that the flushing thread writes within the delay.
    const auto now = std::chrono::steady_clock::now();
    // With a 20 ms delay and a flush at 0 ms, a line at 5 ms starts a batch, one at 12 ms joins
    // it, and the thread flushes both at about 25 ms. A line at 50 ms finds 25 ms gone by and is
    // flushed here.
    if (now - lastFlush_ >= flushDelay_) {
        output_->flush();
        lastFlush_ = now;
        return;
    }
    unflushed_ = true;
    flushWanted_.notify_one();
}

void Logger::flush() {
    std::lock_guard lock(mutex_);
    if (output_) {
        output_->flush();
    }
    unflushed_ = false;
}

void Logger::setFlushDelay(std::chrono::milliseconds delay) {
    // Must come before the lock: `stopFlushing` takes `mutex_` itself, and the thread it joins
    // needs that mutex to finish.
    stopFlushing();
    std::lock_guard lock(mutex_);
    flushDelay_ = delay;
    if (delay.count() > 0) {
        stopping_ = false;
        flusher_ = std::thread([this] { flushLoop(); });
    }
}

// Both waits release `mutex_`, so other threads can go on logging. A stop cuts the delay short,
// but the flush below still runs before the loop ends.
void Logger::flushLoop() {
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        flushWanted_.wait(lock, [this] { return unflushed_ || stopping_; });
        // Lines written meanwhile join the batch.
        flushWanted_.wait_for(lock, flushDelay_, [this] { return stopping_; });
        if (output_) {
            output_->flush();
        }
        unflushed_ = false;
        lastFlush_ = std::chrono::steady_clock::now();
    }
}

void Logger::stopFlushing() {
    {
        // Changed under the mutex so that the thread cannot miss it between testing its condition
        // and going to sleep; released before the join, which would otherwise deadlock.
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    flushWanted_.notify_all();
    if (flusher_.joinable()) {
        flusher_.join();
    }
}

std::filesystem::path logFilePath(const std::filesystem::path& supportDir) {
    return supportDir / "vetrahub.log";
}

void InitLogger(Level level, const std::string& version, const std::filesystem::path& supportDir,
                RotationSettings rotation) {
    const auto path = logFilePath(supportDir);
    Println(path.string());
    auto writer = std::make_shared<RotatingFileWriter>(path, rotation);
    // Set before `Log` shares the writer, because this flag has no lock of its own.
    writer->holdLines(true);
    Log.setOutput(std::move(writer));
    Log.setFlushDelay(kAgentFlushDelay);
    Log.setFormatter(
        Formatter{.TimestampFormat = "%Y-%m-%d %H:%M:%S",
                  .LogFormat = "[%lvl%][%time%]: -  %msg% (%f%) (%method%) " + version + "\n"});
    Log.setLevel(level);
    Log.setField("app", std::string("vetra.hub"));
    Log.setField("function", std::string("func"));
}

void Site::emit(std::string message) const {
    if (level_ == Level::Panic) {
        // Passed as a copy, since the exception needs the text too.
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
