#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>

#include "common/go_format.h"
#include "database/connector.h"
#include "database/row_reader.h"
#include "database/statements.h"
#include "logger/logger.h"

namespace database {
namespace {

constexpr const char* kAppendDevice =
    "INSERT INTO devices (id, ip, user, password, jwtoken, model, mac, correctpassword, tokenkey "
    ") VALUES (?, ?, ?, ?, ?, ?, ?,?,?)";
constexpr const char* kRemoveDevice = "DELETE FROM devices WHERE id = ?";
constexpr const char* kUpdateDeviceIP = "UPDATE devices SET ip = ? WHERE id = ?";
constexpr const char* kSelectDevice =
    "SELECT id, ip, user, password, jwtoken, model, mac, correctpassword, tokenkey FROM devices "
    "WHERE id = ?";
constexpr const char* kSelectDevices =
    "SELECT id, ip, user, password, jwtoken, model, mac, correctpassword, tokenkey FROM devices";
constexpr const char* kChangeDevicePassword =
    "UPDATE devices SET password = ?, user = ? WHERE id = ?";
constexpr const char* kSelectDeviceByMac =
    "SELECT id, ip, user, password, jwtoken, model, mac, correctpassword, tokenkey FROM devices "
    "WHERE lower(mac) = lower(?) OR id = ? LIMIT 1";
constexpr const char* kEndRegistration = "DELETE FROM registrations WHERE lower(mac) = lower(?)";
constexpr const char* kChangeCorrectPassword =
    "UPDATE devices SET correctpassword = ? WHERE id = ?";

// Whatever passes the store is known to the log's masking from then on.
void registerSecrets(const Device& device) {
    logger::registerSecret(device.Password);
    logger::registerSecret(device.JWToken);
    logger::registerSecret(device.TokenKey);
}

common::Status readDevice(SQLite::Statement& row, Device& device) {
    RowReader reader(row);
    reader.integer(0, device.ID)
        .text(1, device.IP)
        .text(2, device.User)
        .text(3, device.Password)
        .text(4, device.JWToken)
        .text(5, device.Model)
        .text(6, device.MacAddress)
        .flag(7, device.CorrectPassword)
        .text(8, device.TokenKey);
    registerSecrets(device);
    return reader.status();
}

// Debug lines name a device by what is not secret: never its password or either token.
void logDevice(std::string_view operation, const Device& device) {
    logger::debug().format("%s ID %d IP %s User %s Model %s MacAddress %s CorrectPassword %t",
                           operation, device.ID, device.IP, device.User, device.Model,
                           device.MacAddress, device.CorrectPassword);
}

}  // namespace

common::Status Connector::AppendDevice(std::int64_t id, const std::string& ip,
                                       const std::string& user, const std::string& password,
                                       const std::string& jwtoken, const std::string& model,
                                       const std::string& mac, const std::string& tokenKey) {
    registerSecrets(Device{.JWToken = jwtoken, .Password = password, .TokenKey = tokenKey});
    std::lock_guard lock(mutex_);
    auto statement = prepare(kAppendDevice);
    if (!statement) {
        return std::unexpected(statement.error());
    }
    auto done =
        detail::execute(*statement, id, ip, user, password, jwtoken, model, mac, true, tokenKey);
    if (done) {
        logDevice("AppendDevice", Device{.ID = id,
                                         .MacAddress = mac,
                                         .IP = ip,
                                         .User = user,
                                         .Model = model,
                                         .CorrectPassword = true});
    }
    return done;
}

common::Status Connector::CompleteRegistration(const Device& device) {
    registerSecrets(device);
    std::lock_guard lock(mutex_);
    if (!db_ || closed_) {
        return std::unexpected(closed_.value_or(open_error_.value_or(common::Error{})));
    }
    try {
        SQLite::Transaction transaction(*db_);
        auto existing = prepare(kSelectDeviceByMac);
        if (!existing) {
            return std::unexpected(existing.error());
        }
        existing->bind(1, device.MacAddress);
        existing->bind(2, static_cast<std::int64_t>(device.ID));
        if (existing->executeStep()) {
            return common::fail(common::Sprintf(
                "the store holds miner %d (%s, MAC %s) already", existing->getColumn(0).getInt64(),
                existing->getColumn(1).getString(), existing->getColumn(6).getString()));
        }
        auto insert = prepare(kAppendDevice);
        auto inserted = insert ? detail::execute(*insert, device.ID, device.IP, device.User,
                                                 device.Password, device.JWToken, device.Model,
                                                 device.MacAddress, true, device.TokenKey)
                               : common::Status(std::unexpected(insert.error()));
        if (!inserted) {
            return inserted;
        }
        auto end = prepare(kEndRegistration);
        auto ended = end ? detail::execute(*end, device.MacAddress)
                         : common::Status(std::unexpected(end.error()));
        if (!ended) {
            return ended;
        }
        transaction.commit();
    } catch (const std::exception& e) {
        return common::fail(e.what());
    }
    logDevice("CompleteRegistration", device);
    return common::ok();
}

common::Result<std::optional<Device>> Connector::GetDeviceByMac(const std::string& mac) {
    std::lock_guard lock(mutex_);
    auto query = prepare(kSelectDeviceByMac);
    if (!query) {
        return std::unexpected(query.error());
    }
    try {
        query->bind(1, mac);
        query->bind(2, static_cast<std::int64_t>(0));  // no device has identifier 0
    } catch (const std::exception& e) {
        return common::fail(e.what());
    }
    const auto row = detail::step(*query);
    if (!row) {
        return std::unexpected(row.error());
    }
    if (!*row) {
        return std::optional<Device>();
    }
    Device device;
    if (auto read = readDevice(*query, device); !read) {
        return std::unexpected(read.error());
    }
    return std::optional<Device>(std::move(device));
}

common::Status Connector::RemoveDevice(std::int64_t id) {
    std::lock_guard lock(mutex_);
    auto statement = prepare(kRemoveDevice);
    if (!statement) {
        return std::unexpected(statement.error());
    }
    return detail::execute(*statement, id);
}

common::Status Connector::UpdateDeviceIP(std::int64_t id, const std::string& ip) {
    std::lock_guard lock(mutex_);
    auto statement = prepare(kUpdateDeviceIP);
    auto done = statement ? detail::execute(*statement, ip, id)
                          : common::Status(std::unexpected(statement.error()));
    if (!done) {
        logger::error().print("database UpdateDeviceIP ", done.error());
        return done;
    }
    logger::info().line("database UpdateDeviceIP ", ip, id);
    return done;
}

common::Result<Device> Connector::GetDevice(std::int64_t id) {
    std::lock_guard lock(mutex_);
    auto fail = [](const common::Error& error) -> common::Result<Device> {
        logger::error().print("database GetDevice ", error);
        return std::unexpected(error);
    };
    auto query = prepare(kSelectDevice);
    if (!query) {
        return fail(query.error());
    }
    try {
        query->bind(1, static_cast<std::int64_t>(id));
    } catch (const std::exception& e) {
        return fail(common::Error{e.what()});
    }
    Device device;
    for (;;) {
        const auto row = detail::step(*query);
        if (!row) {
            return fail(row.error());
        }
        if (!*row) {
            return device;
        }
        if (auto read = readDevice(*query, device); !read) {
            return fail(read.error());
        }
        logDevice("GetDevice", device);
    }
}

std::vector<Device> Connector::GetDevices() {
    std::lock_guard lock(mutex_);
    std::vector<Device> devices;
    auto query = prepare(kSelectDevices);
    if (!query) {
        logger::error().print("database GetDevices ", query.error());
        return devices;
    }
    for (;;) {
        const auto row = detail::step(*query);
        if (!row) {
            logger::error().print("database GetDevices ", row.error());
            return devices;
        }
        if (!*row) {
            return devices;
        }
        Device device;
        if (auto read = readDevice(*query, device); !read) {
            logger::error().print("database GetDevices ", read.error());
            continue;
        }
        logDevice("GetDevices", device);
        devices.push_back(std::move(device));
    }
}

common::Status Connector::ChangeDevicePassword(std::int64_t id, const std::string& user,
                                               const std::string& password) {
    logger::registerSecret(password);
    std::lock_guard lock(mutex_);
    auto statement = prepare(kChangeDevicePassword);
    auto done = statement ? detail::execute(*statement, password, user, id)
                          : common::Status(std::unexpected(statement.error()));
    if (!done) {
        logger::error().print("database ChangeDevicePassword", done.error());
    }
    return done;
}

common::Status Connector::ChangeCorrectPassword(std::int64_t id, bool correct) {
    std::lock_guard lock(mutex_);
    auto statement = prepare(kChangeCorrectPassword);
    auto done = statement ? detail::execute(*statement, correct, id)
                          : common::Status(std::unexpected(statement.error()));
    if (!done) {
        logger::error().print("database ChangeCorrectPassword", done.error());
    }
    return done;
}

}  // namespace database
