// The progress spinner of a file's line.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/console.hpp"

namespace tunedrg {

// One step per chunk read: back over the last character, then - \ | / in turn.
class Spinner {
public:
    void step(Console& console) {
        static constexpr char kFrames[] = {'-', '\\', '|', '/'};
        counter_ %= 4;
        const char frame[] = {'\b', kFrames[counter_]};
        console.text(std::string_view(frame, sizeof frame));
        ++counter_;
    }

private:
    std::uint8_t counter_ = 0;
};

}  // namespace tunedrg
