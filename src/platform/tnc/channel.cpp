/*
 * Hands out the frames a channel heard, oldest first, moving each.
 */
#include "platform/tnc/channel.h"

namespace tnc {

bool Channel::take_heard(std::vector<uint8_t>* frame) {
    if (heard_.empty()) return false;
    *frame = std::move(heard_.front());
    heard_.pop_front();
    return true;
}

}  // namespace tnc
