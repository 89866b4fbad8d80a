// brisko/systemactions.h - what Brisko asks of the PC beyond its own files:
// the memory cards that are inserted.
//
// A card is a mounted file system on a removable device (pl/volume.h). Cards
// are known by their device node: after a remount the mount path may differ,
// so callers list the cards again at each use. Any thread.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace brisko {

struct Card {
    std::string device;     // "/dev/sdb1"
    std::string mountPath;  // CP936
    std::string label;
};

class ISystemActions {
  public:
    virtual ~ISystemActions() = default;
    // The inserted cards, by device node.
    virtual std::vector<Card> ListCards() = 0;
};

// The PC's own cards, from the mount table and sysfs.
std::shared_ptr<ISystemActions> MakeSystemActions();

}  // namespace brisko
