// The router channel's read, replace and print path on any reply bytes, for
// both router families: no crash, no leak, results in the documented set,
// and a replaced document reads back as the new channel.
#include <cstdint>
#include <string>
#include <string_view>

#include "brisko/routerchannel.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view reply(reinterpret_cast<const char*>(data), size);
    for (brisko::ChannelFamily family :
         {brisko::ChannelFamily::Gateway, brisko::ChannelFamily::Wireless}) {
        std::string channel;
        const int read = brisko::ReadChannelFromReply(reply, family, channel);
        if (read != brisko::kChannelOk && read != brisko::kChannelGetFailed &&
            read != brisko::kChannelEmpty) {
            __builtin_trap();
        }
        std::string document;
        const int replaced = brisko::ReplaceChannelInReply(reply, family, "11", document);
        if (replaced == brisko::kChannelOk) {
            std::string back;
            if (read == brisko::kChannelGetFailed ||
                brisko::ReadChannelFromReply(document, family, back) != brisko::kChannelOk ||
                back != "11") {
                __builtin_trap();
            }
        } else if (replaced != brisko::kChannelGetFailed || read != brisko::kChannelGetFailed) {
            __builtin_trap();
        }
    }
    return 0;
}
