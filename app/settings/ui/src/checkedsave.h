// checkedsave.h - the writes of one save of a settings window, each checked.
//
// The first write that fails shows "配置保存失败: [section] key" in a box
// and the day's log; every later write of the same save is skipped, so the
// window can stay open without writing more behind a failure the engineer
// was shown. ok() tells the window whether it may close as saved. GUI
// thread only.
#pragma once

#include <string>
#include <string_view>

#include "common/logfile.h"
#include "pl/ui/services.h"
#include "settings/stationini.h"

class CheckedSave {
  public:
    bool ok() const { return ok_; }
    void Switch(const cfg::Key& key, bool on) { Check(key, ok_ && cfg::WriteSwitch(key, on)); }
    void Int(const cfg::Key& key, int value) { Check(key, ok_ && cfg::WriteInt(key, value)); }
    void Text(const cfg::Key& key, std::string_view text) {
        Check(key, ok_ && cfg::WriteText(key, text));
    }
    void Verbatim(const cfg::Key& key, std::string_view text) {
        Check(key, ok_ && cfg::WriteVerbatim(key, text));
    }
    // A write done elsewhere (a signal, a list entry).
    void Done(std::string_view section, std::string_view key, bool written) {
        if (ok_ && !written) {
            ok_ = false;
            const std::string text = cfg::SaveFailedText(section, key);
            WriteLog(text);
            pl::ui::AfxMessageBox(text, pl::MB_OK | pl::MB_ICONERROR);
        }
    }

  private:
    void Check(const cfg::Key& key, bool written) { Done(key.section, key.name, written); }
    bool ok_ = true;
};
