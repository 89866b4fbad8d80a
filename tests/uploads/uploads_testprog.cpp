// uploads_testprog: the durability tests' child. It uploads finished-product
// results on a fake session to the factory simulator named in the program
// folder's Quorvex.ini, or runs one retry pass, and can SIGKILL itself at a
// named step of one serial's upload (a hook only this program installs).
//
//   uploads_testprog upload DIR SECRETS FIRST COUNT [STEP INDEX]
//   uploads_testprog retry DIR SECRETS
//
// upload: serials SN<FIRST> .. SN<FIRST+COUNT-1> (three digits), printing
// "start SN" before and "done SN <result>" after each. STEP (record, reply,
// removal) and INDEX name the kill. retry: one pass with an echo sender that
// always answers at once; prints "pass <accepted>". Exit 0.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "common/icmpping.h"
#include "common/logfile.h"
#include "pl/clock.h"
#include "pl/path.h"
#include "pl/secrets.h"
#include "pl/str.h"
#include "production/factory.h"
#include "production/resultupload.h"
#include "production/uploadflight.h"
#include "production/uploadretry.h"
#include "production/uploadstore.h"
#include "qvtest/fakeproductionsession.h"

namespace {

UploadStep g_killStep = UploadStep::RecordCommitted;
std::string g_killSerial;

void KillAt(UploadStep step, const std::string& serial) {
    if (step == g_killStep && serial == g_killSerial) {
        std::fflush(stdout);
        ::kill(::getpid(), SIGKILL);
    }
}

class InstantSender : public IEchoSender {
  public:
    bool Ready() const override { return true; }
    int SendEcho(std::uint32_t, pl::DWORD, EchoReply& reply) override {
        reply.status = kIpSuccess;
        reply.rttMs = 1;
        return 1;
    }
};

std::string Serial(int n) {
    return pl::str::Format("SN%03d", n);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: uploads_testprog upload|retry DIR SECRETS ...\n");
        return 2;
    }
    const std::string mode = argv[1];
    const std::string dir = argv[2];
    if (::chdir(dir.c_str()) != 0) {
        return 3;
    }
    // Sleeps of the graded ping run on the manual clock: instant here.
    pl::ManualClock clock;
    pl::SetClock(&clock);
    pl::test::SetModuleFileName(dir + "/Quorvex");
    SetLogDir(dir + "/logs");
    pl::SetSecretsFilePath(argv[3]);
    qvcommon::HttpBudgets budgets;
    budgets.connectMs = 1000;
    budgets.sendMs = 1000;
    budgets.receiveMs = 1000;
    budgets.connectAttempts = 1;
    production::test::SetFactoryClientBudgets(&budgets);

    UploadStore store;
    store.Init();
    qvtest::FakeProductionSession session;
    session.upload.store = &store;
    session.upload.customerId = 7;
    session.fields.userId = "U01";
    session.fields.stationId = "P02";

    if (mode == "upload" && argc >= 6) {
        const int first = std::atoi(argv[4]);
        const int count = std::atoi(argv[5]);
        if (argc >= 8) {
            const std::string step = argv[6];
            g_killStep = step == "record"  ? UploadStep::RecordCommitted
                         : step == "reply" ? UploadStep::ReplyArrived
                                           : UploadStep::RemovalCommitted;
            g_killSerial = Serial(std::atoi(argv[7]));
            production::test::SetUploadStepHook(&KillAt);
        }
        for (int n = first; n < first + count; ++n) {
            std::printf("start %s\n", Serial(n).c_str());
            std::fflush(stdout);
            const int result = SendFinishedTestResult(session, Serial(n), 1);
            std::printf("done %s %d\n", Serial(n).c_str(), result);
            std::fflush(stdout);
        }
        return 0;
    }
    if (mode == "retry") {
        CIcmpPing ping(std::make_shared<InstantSender>());
        const int accepted = RunRetryPass(session, ping, "127.0.0.1");
        std::printf("pass %d\n", accepted);
        std::fflush(stdout);
        return 0;
    }
    return 2;
}
