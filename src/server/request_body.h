#pragma once

// Decoding request bodies the way the console's requests are read: JSON keys match field names
// without regard to case (the last matching member wins), keys without a field are ignored, and
// a value of the wrong type leaves its field empty while the rest is still decoded. The first
// problem found is kept as the decoding error.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "server/renderer.h"

namespace server {

class BodyReader {
  public:
    // Parses `body`. Text that is not JSON, or JSON that is neither an object nor null, is an
    // error; the reader then yields empty fields.
    explicit BodyReader(std::string_view body);

    const std::optional<common::Error>& error() const { return *error_; }

    // A reader for one object of the document.
    class Object {
      public:
        std::string text(std::string_view field) const;
        std::int64_t integer(std::string_view field) const;
        bool boolean(std::string_view field) const;
        bool has(std::string_view field) const;
        Object object(std::string_view field) const;
        // The elements of a list of objects.
        std::vector<Object> objects(std::string_view field) const;

      private:
        friend class BodyReader;
        Object(const Json* value, std::optional<common::Error>* error)
            : value_(value), error_(error) {}
        const Json* member(std::string_view field) const;
        void mismatch(std::string_view field, const Json& value, std::string_view wanted) const;

        const Json* value_;  // null, or an object
        std::optional<common::Error>* error_;
    };

    Object root() const { return Object(root_ok_ ? &document_ : nullptr, error_.get()); }

  private:
    Json document_;
    bool root_ok_ = false;
    std::unique_ptr<std::optional<common::Error>> error_ =
        std::make_unique<std::optional<common::Error>>();
};

}  // namespace server
