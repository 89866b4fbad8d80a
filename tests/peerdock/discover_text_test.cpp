// The discovery answer carries the cloud ID, hardware version and vendor as
// XML attribute values: texts with markup characters in them (a vendor
// "A&B", an ID the cloud sent) still give a well-formed answer that reads
// back as the same texts, even at their longest.
#include <gtest/gtest.h>

#include <string>

#include "discover_reply.h"
#include "pd_xml.h"
#include "xmltokeylist.h"

namespace {

// Passes texts with markup through DiscoverReply and parses the answer again, so the check is on
// what a reader gets back, not on the escaped bytes. Each case fills a snapshot, sends one valid
// and one cut request, and compares the parsed attributes with the texts that went in. The strings
// stay empty unless well_formed is true.
struct Read {
    bool well_formed = false;
    std::string taviid, version, vendor;
};

// Takes the text by value because parse is handed a mutable buffer; the attributes are copied into
// strings before the tree is freed.
Read ParseAnswer(std::string text) {
    Read read;
    const PdXmlParser* xml = PdXmlActiveParser();
    void* root = xml->parse(text.data(), text.size());
    if (root == nullptr) {
        return read;
    }
    // A root may come with an error message, so a non-null root is not enough; a null or empty
    // message means no error.
    const char* error = xml->error(root);
    const void* discover = xml->child(root);
    read.well_formed = (error == nullptr || error[0] == '\0') && discover != nullptr;
    if (read.well_formed) {
        auto attr = [&](const char* name) {
            const char* value = xml->attr(discover, name);
            return std::string(value != nullptr ? value : "<none>");
        };
        read.taviid = attr("taviid");
        read.version = attr("version");
        read.vendor = attr("vendor");
    }
    xml->free(root);
    return read;
}

TEST(DiscoverText, MarkupInTheTextsReadsBackWhole) {
    struct Case {
        const char* name;
        std::string cloud_id, hw_version, vendor;
    };
    // Left unescaped, the quote in the third ID would end taviid after x and add a second ch
    // attribute.
    const Case cases[] = {
        {"plain", "PD01", "HW-2", "Acme"},
        {"ampersand vendor", "PD01", "HW-2", "A&B"},
        {"quote in the id", "x\" ch=\"9", "HW\"2", "<Acme>"},
        {"longest, all quotes", std::string(63, '"'), std::string(31, '"'), std::string(31, '"')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DiscoverSnapshot state{};
        std::snprintf(state.cloud_id, sizeof(state.cloud_id), "%s", c.cloud_id.c_str());
        std::snprintf(state.serial, sizeof(state.serial), "SN1");
        std::snprintf(state.hw_version, sizeof(state.hw_version), "%s", c.hw_version.c_str());
        std::snprintf(state.vendor, sizeof(state.vendor), "%s", c.vendor.c_str());
        state.channels = 1;
        // The second request is not well-formed and draws the error reply, which must escape the
        // cloud ID too.
        for (const std::string request :
             {"<SOUP><Discover taviid=\"\" remote_playback=\"\" remote_setup=\"\"/></SOUP>",
              "<SOUP><Discover"}) {
            char out[kDiscoverReplySize];
            int n = DiscoverReply(request.data(), request.size(), state, out, sizeof(out));
            ASSERT_GT(n, 0);
            std::string answer(out, static_cast<size_t>(n));
            EXPECT_EQ(answer.substr(answer.size() - 7), "</SOUP>") << "cut: " << answer;
            Read read = ParseAnswer(answer);
            ASSERT_TRUE(read.well_formed) << out;
            EXPECT_EQ(read.taviid, c.cloud_id) << out;
            // Only the full reply has version and vendor; the cut request is 15 characters long
            // and skips these checks.
            if (request.size() > 20) {
                EXPECT_EQ(read.version, c.hw_version + "+0.6.4") << out;
                EXPECT_EQ(read.vendor, c.vendor) << out;
            }
        }
    }
}

}  // namespace
