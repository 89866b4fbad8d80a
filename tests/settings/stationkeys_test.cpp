// The key table itself: a key the table lacks, a misspelt section, a default
// in the wrong form or a use that can never be reached would each make some
// reader fall back to a value nobody chose.
#include "settings/stationkeys.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "pl/inidoc.h"
#include "pl/str.h"
#include "settings/stationini.h"

namespace {

// Builds the "[section] name" label that serves as failure trace, as duplicate key and as the text
// the marked-key test compares. An indexed key keeps its placeholder here, which is why an
// expected set further down holds "[IDCollect] idLogName%d".
std::string Name(const cfg::Key& key) {
    return "[" + std::string(key.section) + "] " + std::string(key.name);
}

// The forms a key itself may declare. IntNonZero and TrueExact are missing on purpose:
// DefaultFitsForm accepts them on a single use, but a key carrying one as its own form fails the
// table check.
bool IsWrittenForm(cfg::Form form) {
    return form == cfg::Form::Text || form == cfg::Form::TrueFalse || form == cfg::Form::OneZero ||
           form == cfg::Form::Int;
}

// A default must be a value its own reader would accept as written.
bool DefaultFitsForm(const cfg::Use& use) {
    // No default label, so a form outside these cases drops to the final return and counts as
    // unfit.
    switch (use.form) {
        case cfg::Form::Int:
        case cfg::Form::IntNonZero:
            // The text must survive a round trip through the integer: "-1" comes back as "-1", but
            // "007" comes back as "7" and fails. An empty default fails too, since to_string never
            // yields an empty text.
            return std::to_string(pl::str::AtoI(use.def)) == use.def;
        case cfg::Form::TrueFalse:
        case cfg::Form::TrueExact:
            return use.def == "true" || use.def == "false";
        case cfg::Form::OneZero:
            return use.def == "1" || use.def == "0";
        case cfg::Form::Text:
            return true;
    }
    return false;
}

TEST(StationKeys, EveryEntryIsWellFormed) {
    std::set<std::string> seen;
    for (const cfg::Key* key : cfg::AllKeys()) {
        SCOPED_TRACE(Name(*key));
        // The emptiness test comes first, so the validator only ever sees a name with at least one
        // character.
        EXPECT_TRUE(!key->section.empty() && pl::IniDocument::IsValidSectionName(key->section));
        EXPECT_TRUE(!key->name.empty() && pl::IniDocument::IsValidKeyName(key->name));
        EXPECT_TRUE(IsWrittenForm(key->form));
        if (key->IsIndexed()) {
            // Relies on IsIndexed being true only for names holding a '%'; substr would throw on a
            // name without one. The placeholder must be single and must end the name: "Type%d"
            // passes, while "Type%dx" fails because the rest from '%' is "%dx".
            std::size_t at = key->name.find('%');
            EXPECT_EQ(key->name.find('%', at + 1), std::string_view::npos);
            EXPECT_TRUE(key->name.substr(at) == "%d" || key->name.substr(at) == "%s");
        }
        // One entry per key, whatever the letter case.
        EXPECT_TRUE(seen.insert(pl::str::MakeLower(Name(*key))).second);

        // Union of the reader bits claimed by the uses seen so far. It makes the order of uses
        // matter: a specific use has to stand before a broader one.
        cfg::ReaderSet covered = 0;
        bool fallbackSeen = false;
        for (const cfg::Use& use : key->uses) {
            // A use without readers matches nobody, so its default, form and buffer size are not
            // checked.
            if (use.readers == 0) {
                continue;
            }
            // A use after the kAnyReader fallback, or one whose readers are all
            // taken by earlier uses, could never be found.
            EXPECT_FALSE(fallbackSeen);
            // At least one reader must be new. With covered at binary 0011, a use for 0010 leaves
            // 0 and fails, while 0110 leaves 0100 and passes.
            EXPECT_NE(use.readers & ~covered, 0u);
            covered |= use.readers;
            // Set after the check above, so the fallback itself passes and only a use that follows
            // it fails.
            fallbackSeen = use.readers == cfg::kAnyReader;
            EXPECT_TRUE(DefaultFitsForm(use)) << "default \"" << use.def << "\"";
            EXPECT_GE(use.bufSize, 2);
        }
    }
}

// Written by hand: every section of the station's file.
TEST(StationKeys, HoldsEverySectionOfTheFile) {
    // Compared as a whole set, so a section missing from the table and one added to it both fail.
    // The names are matched letter for letter; tidying a spelling such as "SignalStanard" on one
    // side alone breaks the test.
    const std::set<std::string> expected = {
        "IPCChecParam", "NewParam", "SystemSet", "MultChannelSettings", "AdvancedOEM", "AFParamSet",
        "CustomVoicePar", "Customvoice", "Capabilities", "YTParamSet", "4GSleep", "4GTest",
        "SIMOperator", "SignalStanard", "CapabilitiesCheck", "DeviceBelongCheck", "BurnSNSet",
        "Bluetooth", "CloudStorage", "FAST_CONF", "SyncToMES", "OEMDefaultSet", "ServerSet",
        "QMRLoginInfo", "VORNIPC_PrintInfo", "RecordInfo", "IDCollect", "DLW", "StationPaths",
        "QrCodeService", "RecordServer", "FactoryServer", "FactoryTestServer", "User", "AgingTest",
        "MatchCode",
        // list sections
        "PDeviceType", "PDeviceIPs", "PDevicePorts", "PWirelessConnect", "PShowArea",
        "ChangeSoundType", "PAVFreame", "PIRtrigger", "DeviceInstallType", "LightCtrl",
        "DeviceAntenna", "LablePrint", "ODMAppLink", "Maker", "Dealer", "IRCUTmode", "AFType",
        "AFTypeIndex", "PirTriggerWay", "HZ", "OemDeviceName", "OemLDC", "MicrophoneType", "Custom",
        "Address", "Baudrate", "Databit", "Stopbit", "Overturn", "MotorBeat"};
    // Sections come from two tables, single keys and lists. The set folds the many keys of one
    // section, or a section present in both tables, into one name.
    std::set<std::string> inTable;
    for (const cfg::Key* key : cfg::AllKeys()) {
        inTable.emplace(key->section);
    }
    for (const cfg::ListSection* list : cfg::AllListSections()) {
        inTable.emplace(list->name);
    }
    EXPECT_EQ(inTable, expected);
}

// Both sets must match exactly: a key that loses its mark fails, and so does a newly marked key
// until it is added here. The two marks are gathered independently, so one key could appear in
// both sets.
TEST(StationKeys, SecretsAndFileNamePartsAreMarked) {
    std::set<std::string> secrets;
    std::set<std::string> fileNameParts;
    for (const cfg::Key* key : cfg::AllKeys()) {
        if (key->IsSecret()) {
            secrets.insert(Name(*key));
        }
        if (key->IsFileNamePart()) {
            fileNameParts.insert(Name(*key));
        }
    }
    EXPECT_EQ(secrets, (std::set<std::string>{"[IPCChecParam] password", "[QMRLoginInfo] PWNum",
                                              "[User] UserKey"}));
    EXPECT_EQ(fileNameParts,
              (std::set<std::string>{"[IPCChecParam] CurMakerCode", "[IPCChecParam] CurDealerCode",
                                     "[CloudStorage] customerName", "[IDCollect] idLogName%d"}));
}

TEST(StationKeys, OnlyTheThreeListsTheProgramExtendsAreWritable) {
    std::set<std::string> writable;
    for (const cfg::ListSection* list : cfg::AllListSections()) {
        // Append is the one kind counted as writable, so giving another list that kind means
        // extending the expected set below.
        if (list->kind == cfg::ListKind::Append) {
            writable.emplace(list->name);
        }
    }
    EXPECT_EQ(writable, (std::set<std::string>{"Maker", "Dealer", "ODMAppLink"}));
}

// The index replaces the placeholder without padding or separator; 10 shows that a second digit is
// kept.
TEST(StationKeys, IndexedNamesTakeTheDecimalIndex) {
    EXPECT_EQ(cfg::KeyName(cfg::LablePrint::lable, 2), "lable2");
    EXPECT_EQ(cfg::KeyName(cfg::AFType::Type, 10), "Type10");
    EXPECT_EQ(cfg::KeyName(cfg::IDCollect::idLogName, 1), "idLogName1");
}

}  // namespace
