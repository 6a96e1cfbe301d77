/*
 * Both factories wrap the same Tnc around a different channel, so only the far side and the
 * starting settings differ.
 */
#include "platform/tnc/tnc.h"

#include "platform/tnc/interpreter.h"
#include "platform/tnc/kiss_channel.h"
#include "platform/tnc/sim_channel.h"

namespace pc {

namespace {

constexpr std::string_view SIM_MYCALL = "N0CALL";

}  // namespace

std::unique_ptr<SerialLine> make_tnc_simulator() {
    tnc::Settings defaults;
    // Must come before the Tnc is built, which takes its starting call from defaults.
    tnc::parse_call(SIM_MYCALL, &defaults.mycall);
    return std::make_unique<tnc::Tnc>(tnc::make_sim_channel(), defaults, "");
}

std::unique_ptr<SerialLine> make_kiss_tnc(std::unique_ptr<SerialLine> modem, const std::string& name,
                                          const std::string& settings_path) {
    // modem is handed on to the channel; no call is preset here.
    return std::make_unique<tnc::Tnc>(tnc::make_kiss_channel(std::move(modem), name), tnc::Settings{}, settings_path);
}

}  // namespace pc
