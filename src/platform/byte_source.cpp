// Generations of byte sources.
#include "platform/byte_source.hpp"

#include <atomic>

namespace tunedrg {

std::uint64_t ByteSource::newGeneration() {
    static std::atomic<std::uint64_t> last{0};
    return ++last;
}

}  // namespace tunedrg
