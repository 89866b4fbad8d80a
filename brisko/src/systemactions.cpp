// The PC's own system actions (brisko/systemactions.h).
#include "brisko/systemactions.h"

#include "pl/volume.h"

namespace brisko {
namespace {

class SystemActions : public ISystemActions {
  public:
    std::vector<Card> ListCards() override {
        std::vector<Card> cards;
        for (const pl::RemovableVolume& v : pl::ListRemovableVolumes()) {
            cards.push_back({v.device, v.mountPath, {}});
        }
        return cards;
    }
};

}  // namespace

std::shared_ptr<ISystemActions> MakeSystemActions() {
    return std::make_shared<SystemActions>();
}

}  // namespace brisko
