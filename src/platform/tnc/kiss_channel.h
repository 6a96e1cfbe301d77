// The air through a KISS modem on a byte line: a sound-card modem's TCP
// port or a KISS TNC's serial device, opened (and reopened when it comes
// back) by the host. Each time the line comes up the modem is given the
// TNC's TXDELAY, PERSIST, SLOTTIME and FULLDUP; a frame cut off when it
// went is dropped.
#pragma once

#include <memory>
#include <string>

#include "platform/host.h"
#include "platform/tnc/channel.h"

namespace tnc {

std::unique_ptr<Channel> make_kiss_channel(std::unique_ptr<pc::SerialLine> modem, const std::string& name);

}  // namespace tnc
