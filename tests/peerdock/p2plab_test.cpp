// The NAT lab, row by row: the device (pdhost with libpeerdock) behind one
// nftables NAT personality and a peer client behind another reach a
// working SOUP session by the path the two NATs allow, with the checks of
// each path (p2plab's lab_row.h); and the NAT type the device reports with
// Debian's stund as its STUN server. Root only: skipped with the reason
// elsewhere, and a row whose NAT rules the machine refuses is skipped too.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "lab_row.h"
#include "nat_lab.h"

namespace {

using p2plab::Nat;

struct LabRow {
    Nat device;
    Nat client;
};

void PrintTo(const LabRow& row, std::ostream* out) {
    *out << p2plab::NatName(row.device) << " x " << p2plab::NatName(row.client);
}

std::string Describe(const p2plab::RowResult& r) {
    std::string out;
    for (const p2plab::RowCheck& check : r.checks) {
        out += "  " + check.name + (check.ok ? " ok " : " FAILED ") + check.detail + "\n";
    }
    return out + (r.dir.empty() ? "" : "  logs kept in " + r.dir + "\n");
}

p2plab::RowResult RunLab(const p2plab::RowOptions& options) {
    p2plab::LabPrograms programs = p2plab::LabPrograms::In(PD_LAB_BIN_DIR);
    std::string unavailable = p2plab::NatLab::Unavailable(programs);
    p2plab::RowResult result;
    if (!unavailable.empty()) {
        result.skipped = true;
        result.why = unavailable;
        return result;
    }
    return p2plab::RunRow(programs, options);
}

class LabRowTest : public ::testing::TestWithParam<LabRow> {};

TEST_P(LabRowTest, ReachesAWorkingSessionByTheExpectedPath) {
    p2plab::RowOptions options;
    options.device = GetParam().device;
    options.client = GetParam().client;
    p2plab::RowResult r = RunLab(options);
    if (r.skipped) {
        GTEST_SKIP() << "NAT lab row skipped: " << r.why;
    }
    EXPECT_TRUE(r.ok()) << r.Failures() << Describe(r);
    EXPECT_EQ(r.path, p2plab::ExpectedPath(options.device, options.client));
    EXPECT_EQ(r.nettype, p2plab::ExpectedNatType(options.device));
    EXPECT_GT(r.seconds, 0.0);
    EXPECT_LE(r.seconds, 12.0);
}

INSTANTIATE_TEST_SUITE_P(Outcomes, LabRowTest,
                         ::testing::Values(LabRow{Nat::kOpen, Nat::kOpen},
                                           LabRow{Nat::kPortRestricted, Nat::kPortRestricted},
                                           LabRow{Nat::kOpen, Nat::kSymmetric},
                                           LabRow{Nat::kFullCone, Nat::kSymmetric},
                                           LabRow{Nat::kSymmetric, Nat::kFullCone},
                                           LabRow{Nat::kPortRestricted, Nat::kSymmetric},
                                           LabRow{Nat::kSymmetric, Nat::kPortRestricted},
                                           LabRow{Nat::kSymmetric, Nat::kSymmetric}),
                         [](const ::testing::TestParamInfo<LabRow>& info) {
                             std::string name = std::string(p2plab::NatName(info.param.device)) +
                                                "_" + p2plab::NatName(info.param.client);
                             for (char& c : name) {
                                 c = c == '-' ? '_' : c;
                             }
                             return name;
                         });

// The lab checks itself with a STUN server it did not write.
class LabNatTypeTest : public ::testing::TestWithParam<Nat> {};

TEST_P(LabNatTypeTest, DeviceReportsThePersonalityWithStund) {
    p2plab::RowOptions options;
    options.device = GetParam();
    options.use_stund = true;
    options.lan = false;
    options.client_run = false;
    p2plab::RowResult r = RunLab(options);
    if (r.skipped) {
        GTEST_SKIP() << "NAT lab row skipped: " << r.why;
    }
    EXPECT_TRUE(r.ok()) << r.Failures() << Describe(r);
    EXPECT_EQ(r.nettype, p2plab::ExpectedNatType(GetParam()));
}

INSTANTIATE_TEST_SUITE_P(Personalities, LabNatTypeTest,
                         ::testing::Values(Nat::kOpen, Nat::kPortRestricted, Nat::kSymmetric,
                                           Nat::kFullCone),
                         [](const ::testing::TestParamInfo<Nat>& info) {
                             std::string name = p2plab::NatName(info.param);
                             for (char& c : name) {
                                 c = c == '-' ? '_' : c;
                             }
                             return name;
                         });

}  // namespace
