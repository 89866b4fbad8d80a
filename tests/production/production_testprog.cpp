// production_testprog: the child the crash tests kill. It works in the
// folder it is given and tells on stdout, one line each, what has been
// acknowledged, so the test knows what must survive the kill.
//
//   insert <folder> <first> <killStep>
//       inserts test records with DevID <first>, <first>+1, ... and prints
//       "ack <DevID>" after each insert returned true; with killStep 1-3 it
//       kills itself at that step of the file's creation.
//   batch <folder> <count> <commit 0|1>
//       inserts <count> rows into UploadData in one batch, prints
//       "inserted" (or, after CloseDb, "committed") and waits to be killed.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/logfile.h"
#include "production/sqlitedb.h"
#include "production/uploadstore.h"

namespace {

int g_killStep = 0;

void KillAtStep(int step) {
    if (step == g_killStep) {
        ::raise(SIGKILL);
    }
}

void Say(const std::string& line) {
    std::string data = line + "\n";
    (void)!::write(1, data.data(), data.size());
}

int Insert(long first) {
    if (g_killStep > 0) {
        qvproduction::test::SetCreationHook(KillAtStep);
    }
    for (long id = first; id < first + 100000; ++id) {
        const std::string dev = std::to_string(id);
        SqliteDb db;
        if (!db.Insert(
                kTestRecordDb,
                "insert into Record(DevType,DevModel,WireMAC,WirelessMAC,FirmwareVersion,"
                "DevID,Extend_ID,TestResult,TestTime) values(?,?,?,?,?,?,?,?,?)",
                {"Wire_Dev", "T9M-2", "", "", "V1", dev, "", "success", "2024-06-03 09:00:00"})) {
            Say("fail");
            return 2;
        }
        Say("ack " + dev);
    }
    return 0;
}

int Batch(int count, bool commit) {
    UploadStore& store = SessionStaticObject();
    store.Init();
    if (!store.OpenDb(0)) {
        Say("open failed");
        return 2;
    }
    for (int i = 0; i < count; ++i) {
        if (store.InsertData("SN" + std::to_string(i), "ProductionApi/x?sn=" + std::to_string(i),
                             true) != 4) {
            Say("insert failed");
            return 2;
        }
    }
    if (commit) {
        store.CloseDb(0);
        Say("committed");
    } else {
        Say("inserted");
    }
    for (;;) {
        ::pause();
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5 || ::chdir(argv[2]) != 0) {
        std::fprintf(stderr, "usage: production_testprog insert|batch <folder> <n> <m>\n");
        return 1;
    }
    SetLogDir(std::string(argv[2]) + "/logs");
    if (std::strcmp(argv[1], "insert") == 0) {
        g_killStep = std::atoi(argv[4]);
        return Insert(std::atol(argv[3]));
    }
    if (std::strcmp(argv[1], "batch") == 0) {
        return Batch(std::atoi(argv[3]), std::atoi(argv[4]) != 0);
    }
    return 1;
}
