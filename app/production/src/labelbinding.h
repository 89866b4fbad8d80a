// labelbinding.h - what the two label printings share: the label library
// bound for one print, the label lock check and the print's trace.
#pragma once

#include <memory>
#include <string>

#include "pl/module.h"

class ProductionSession;

// VornReport's one export: data text, label name, template path.
using PrintReportFn = int (*)(const char*, const char*, const char*);

// The library of one print. Load() gives false with the reason's text
// ("打印控件加载异常", "打印控件调用异常") and leaves nothing loaded;
// Unload() (and the destructor) frees it, once.
class LabelLibrary {
  public:
    bool Load(std::string& failure);
    void Unload() { library_.reset(); }
    // Calls PrintReport; a non-zero result leaves the trace of the header's
    // promise (3) and is returned.
    int Print(ProductionSession& s, const std::string& data, const std::string& labelName,
              const std::string& templatePath);

  private:
    std::unique_ptr<pl::Library> library_;
    PrintReportFn print_ = nullptr;
};

// One window-log line when the calling thread does not hold the label lock.
void CheckLabelLock(ProductionSession& s, const char* operation);
