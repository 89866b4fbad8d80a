// The BlueZ backend of IBluetoothBackend (see pcdev/bluetoothbackend.h).
//
// Every call opens its own connection to the system bus (OpenStationBus),
// makes its calls and closes it, so two pairing threads never share a
// connection and agent requests arrive on the thread that pairs. Only the
// discovery of the manual search keeps a connection: BlueZ ends a discovery
// when the connection that started it goes away.
#include <systemd/sd-bus.h>

#include <cerrno>
#include <cstring>
#include <map>

#include "pcdev/bluetoothbackend.h"
#include "pcdev/sdbusconn.h"
#include "pcdev/serialtext.h"
#include "pl/codepage.h"
#include "pl/sync.h"
#include "rfcommtty.h"

namespace pcdev {
namespace {

// Lists Bluetooth radios and devices, pairs and removes devices and runs discoveries by talking to
// BlueZ over D-Bus. Both listings go through ManagedObjects, which turns BlueZ's object tree into
// a map of ObjectInfo that ListRadios and ListDevices then filter. Pair exports an agent object,
// registers it, sends the Pair call asynchronously and processes the bus itself until the reply is
// in. StartDiscovery and StopDiscovery share the map discovery_ under a mutex, the only data kept
// between calls. Serial ports go to the RFCOMM helpers.
constexpr const char* kBluez = "org.bluez";
constexpr const char* kAdapterIface = "org.bluez.Adapter1";
constexpr const char* kBluezDeviceIface = "org.bluez.Device1";
constexpr const char* kAgentManagerIface = "org.bluez.AgentManager1";
constexpr const char* kAgentIface = "org.bluez.Agent1";
constexpr const char* kAgentPath = "/org/quorvex/pairagent";
constexpr const char* kRejected = "org.bluez.Error.Rejected";
// BlueZ gives up a pairing itself well before this; it only bounds our wait.
constexpr std::uint64_t kPairCallTimeoutUs = 60ull * 1000 * 1000;

// Declared first in a function, it is destroyed last, so the connection outlives the other locals
// that use it.
struct BusGuard {
    sd_bus* bus = nullptr;
    ~BusGuard() { CloseBus(bus); }
};

// The object path of a device below a radio: "/org/bluez/hci0/dev_AA_BB_...".
std::string DevicePath(const BtRadio& radio, const std::string& address) {
    // Only colons change: "/org/bluez/hci0" with "AA:BB:CC:DD:EE:FF" gives
    // "/org/bluez/hci0/dev_AA_BB_CC_DD_EE_FF". BlueZ writes these paths in upper-case hex and
    // D-Bus compares them byte for byte, so the address has to come in upper case.
    std::string path = radio.path + "/dev_" + address;
    for (char& c : path) {
        if (c == ':') {
            c = '_';
        }
    }
    return path;
}

// Reads one property value of a variant we care about; skips the rest.
int ReadVariant(sd_bus_message* m, std::string* text, bool* flag) {
    char type = 0;
    const char* contents = nullptr;
    // Peeking yields the signature inside the variant without moving the read position. A null
    // target or a type that does not fit falls through to the skip and leaves the caller's default
    // standing.
    int r = sd_bus_message_peek_type(m, &type, &contents);
    if (r < 0) {
        return r;
    }
    if (contents != nullptr && text != nullptr &&
        (std::strcmp(contents, "s") == 0 || std::strcmp(contents, "o") == 0)) {
        const char* value = nullptr;
        r = sd_bus_message_read(m, "v", contents, &value);
        if (r >= 0 && value != nullptr) {
            *text = value;
        }
        return r;
    }
    if (contents != nullptr && flag != nullptr && std::strcmp(contents, "b") == 0) {
        // sd-bus stores a D-Bus boolean as an int; reading straight into a bool would write past
        // it.
        int value = 0;
        r = sd_bus_message_read(m, "v", "b", &value);
        if (r >= 0) {
            *flag = value != 0;
        }
        return r;
    }
    // The value must be consumed even when nobody wants it, because sd-bus refuses to leave a
    // container with unread content.
    return sd_bus_message_skip(m, "v");
}

struct ObjectInfo {
    bool isAdapter = false;
    bool isDevice = false;
    std::string address, name, alias, adapter;
    bool paired = false, connected = false;
};

// The interfaces and properties of one object: "a{sa{sv}}".
int ReadInterfaces(sd_bus_message* m, ObjectInfo& info) {
    int r = sd_bus_message_enter_container(m, 'a', "{sa{sv}}");
    if (r < 0) {
        return r;
    }
    // Entering returns a positive value for an entry, 0 at the end of the array and a negative
    // errno on failure, hence the r < 0 check after the loop.
    while ((r = sd_bus_message_enter_container(m, 'e', "sa{sv}")) > 0) {
        const char* iface = nullptr;
        if ((r = sd_bus_message_read(m, "s", &iface)) < 0) {
            return r;
        }
        const bool adapter = std::strcmp(iface, kAdapterIface) == 0;
        const bool device = std::strcmp(iface, kBluezDeviceIface) == 0;
        // One object carries several interfaces, so the flags accumulate over the entries instead
        // of being overwritten.
        info.isAdapter = info.isAdapter || adapter;
        info.isDevice = info.isDevice || device;
        if ((r = sd_bus_message_enter_container(m, 'a', "{sv}")) < 0) {
            return r;
        }
        while ((r = sd_bus_message_enter_container(m, 'e', "sv")) > 0) {
            const char* key = nullptr;
            if ((r = sd_bus_message_read(m, "s", &key)) < 0) {
                return r;
            }
            std::string* text = nullptr;
            bool* flag = nullptr;
            // For other interfaces both targets stay null and ReadVariant skips the value, even if
            // a property has a familiar name.
            if (adapter || device) {
                if (std::strcmp(key, "Address") == 0) {
                    text = &info.address;
                } else if (device && std::strcmp(key, "Name") == 0) {
                    text = &info.name;
                } else if (device && std::strcmp(key, "Alias") == 0) {
                    text = &info.alias;
                } else if (device && std::strcmp(key, "Adapter") == 0) {
                    text = &info.adapter;
                } else if (device && std::strcmp(key, "Paired") == 0) {
                    flag = &info.paired;
                } else if (device && std::strcmp(key, "Connected") == 0) {
                    flag = &info.connected;
                }
            }
            if ((r = ReadVariant(m, text, flag)) < 0) {
                return r;
            }
            if ((r = sd_bus_message_exit_container(m)) < 0) {
                return r;
            }
        }
        // After the last property the two exits close the property array and then the interface's
        // entry, inner before outer, so that the next interface can be entered.
        if (r < 0 || (r = sd_bus_message_exit_container(m)) < 0 ||
            (r = sd_bus_message_exit_container(m)) < 0) {
            return r;
        }
    }
    if (r < 0) {
        return r;
    }
    return sd_bus_message_exit_container(m);
}

// Every BlueZ object with its interfaces, through the object manager.
int ManagedObjects(std::map<std::string, ObjectInfo>& objects) {
    // The map is ordered by path, so hci0 is listed before hci1. On a broken reply the objects
    // read so far stay in the map while the result is kBtCallFailed.
    BusGuard g;
    if (OpenStationBus(&g.bus) < 0) {
        return kBtNoService;
    }
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    int r = sd_bus_call_method(g.bus, kBluez, "/", "org.freedesktop.DBus.ObjectManager",
                               "GetManagedObjects", &error, &reply, "");
    sd_bus_error_free(&error);
    if (r < 0) {
        return kBtNoService;
    }
    r = sd_bus_message_enter_container(reply, 'a', "{oa{sa{sv}}}");
    // A failed exit at the bottom of the loop stops it here. The enter call's final 0 means the
    // array is used up and becomes kBtOk.
    while (r >= 0 && (r = sd_bus_message_enter_container(reply, 'e', "oa{sa{sv}}")) > 0) {
        const char* path = nullptr;
        if ((r = sd_bus_message_read(reply, "o", &path)) < 0) {
            break;
        }
        ObjectInfo info;
        if ((r = ReadInterfaces(reply, info)) < 0) {
            break;
        }
        objects[path] = std::move(info);
        r = sd_bus_message_exit_container(reply);
    }
    sd_bus_message_unref(reply);
    return r < 0 ? kBtCallFailed : kBtOk;
}

// One method call without a reply value; 0, or the error's name in *name.
int SimpleCall(const char* path, const char* iface, const char* method, std::string* name,
               const char* types, const char* arg) {
    // The connection lasts for this one call, so it suits only calls whose effect does not hang on
    // the caller's connection. Discovery and the agent calls use SimpleCallOn for that reason.
    BusGuard g;
    if (OpenStationBus(&g.bus) < 0) {
        return kBtNoService;
    }
    sd_bus_error error = SD_BUS_ERROR_NULL;
    int r =
        types == nullptr
            ? sd_bus_call_method(g.bus, kBluez, path, iface, method, &error, nullptr, "")
            : sd_bus_call_method(g.bus, kBluez, path, iface, method, &error, nullptr, types, arg);
    if (r < 0 && name != nullptr && error.name != nullptr) {
        *name = error.name;
    }
    sd_bus_error_free(&error);
    return r < 0 ? kBtCallFailed : kBtOk;
}

// --- the pairing agent -------------------------------------------------------------------------

struct AgentState {
    std::string devicePath;  // the only device this agent answers for
};

// Accepts a request for the device being paired, rejects every other.
int AnswerForDevice(sd_bus_message* m, void* userdata, sd_bus_error* error) {
    // Only the leading object path is read, which every method routed here has as its first
    // argument. An empty reply means consent in BlueZ's agent protocol.
    auto* state = static_cast<AgentState*>(userdata);
    const char* device = nullptr;
    if (sd_bus_message_read(m, "o", &device) < 0 || device == nullptr ||
        state->devicePath != device) {
        return sd_bus_error_set(error, kRejected, "not the device being paired");
    }
    return sd_bus_reply_method_return(m, "");
}

// No passkey to give: the camera's module pairs without one.
int RejectPasskey(sd_bus_message*, void*, sd_bus_error* error) {
    // sd-bus turns the filled error into the reply, so the handler sends none itself.
    return sd_bus_error_set(error, kRejected, "no passkey");
}

int Nothing(sd_bus_message* m, void*, sd_bus_error*) {
    return sd_bus_reply_method_return(m, "");
}

// Ties each agent method and its signatures to a handler; the handlers' userdata is the AgentState
// that Pair passes in. RejectPasskey takes the two methods that want a code back, AnswerForDevice
// those that name a device and need only consent.
const sd_bus_vtable kAgentVtable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("Release", "", "", Nothing, 0),
    SD_BUS_METHOD("RequestPinCode", "o", "s", RejectPasskey, 0),
    SD_BUS_METHOD("DisplayPinCode", "os", "", AnswerForDevice, 0),
    SD_BUS_METHOD("RequestPasskey", "o", "u", RejectPasskey, 0),
    SD_BUS_METHOD("DisplayPasskey", "ouq", "", AnswerForDevice, 0),
    SD_BUS_METHOD("RequestConfirmation", "ou", "", AnswerForDevice, 0),
    SD_BUS_METHOD("RequestAuthorization", "o", "", AnswerForDevice, 0),
    SD_BUS_METHOD("AuthorizeService", "os", "", AnswerForDevice, 0),
    SD_BUS_METHOD("Cancel", "", "", Nothing, 0),
    SD_BUS_VTABLE_END};

// Lives on Pair's stack and is filled by OnPairReply. done is needed beside errorName because a
// successful reply leaves errorName empty too.
struct PairCall {
    bool done = false;
    std::string errorName;
};

int OnPairReply(sd_bus_message* m, void* userdata, sd_bus_error*) {
    auto* call = static_cast<PairCall*>(userdata);
    // Set for success and error replies alike, also for the error sd-bus makes up itself when the
    // call times out. This is what ends the loop in Pair.
    call->done = true;
    if (const sd_bus_error* e = sd_bus_message_get_error(m); e != nullptr && e->name != nullptr) {
        call->errorName = e->name;
    }
    return 0;
}

class BluezBackend : public IBluetoothBackend {
  public:
    // Closing the connections ends the discoveries, so no StopDiscovery call is made. The lock is
    // not taken: no other thread may still be using the object.
    ~BluezBackend() override {
        for (auto& [path, bus] : discovery_) {
            CloseBus(bus);
        }
    }

    int ListRadios(std::vector<BtRadio>& radios) override {
        radios.clear();
        std::map<std::string, ObjectInfo> objects;
        // A failure does not skip the loop, so the list can hold some radios although the result
        // is an error.
        int r = ManagedObjects(objects);
        for (auto& [path, info] : objects) {
            if (info.isAdapter) {
                radios.push_back(BtRadio{path, info.address});
            }
        }
        return r;
    }

    int ListDevices(const BtRadio& radio, std::vector<BtDevice>& devices) override {
        devices.clear();
        std::map<std::string, ObjectInfo> objects;
        int r = ManagedObjects(objects);
        for (auto& [path, info] : objects) {
            // info.adapter is the owning radio's object path, so a device known to two radios is
            // listed only under the one asked for.
            if (info.isDevice && info.adapter == radio.path) {
                // BlueZ names are UTF-8; the station's texts are GBK.
                const std::string& name = info.name.empty() ? info.alias : info.name;
                devices.push_back(BtDevice{info.address,
                                           pl::cp::Convert(name, pl::cp::UTF8, pl::cp::ACP),
                                           info.paired, info.connected});
            }
        }
        return r;
    }

    int Pair(const BtRadio& radio, const std::string& address) override {
        BusGuard g;
        if (OpenStationBus(&g.bus) < 0) {
            return kBtAgentFailed;
        }
        // sd-bus gets this object's address as userdata, so it must stay in place until the slot
        // is released.
        AgentState state{DevicePath(radio, address)};
        sd_bus_slot* slot = nullptr;
        // Exported before RegisterAgent, so BlueZ can call the agent as soon as it knows of it.
        if (sd_bus_add_object_vtable(g.bus, &slot, kAgentPath, kAgentIface, kAgentVtable, &state) <
            0) {
            return kBtAgentFailed;
        }
        std::string errorName;
        // "NoInputNoOutput" tells BlueZ that nobody can type or read a code. Registration and the
        // Pair call share g.bus because BlueZ asks the agent belonging to the connection that
        // requested the pairing.
        int r = SimpleCallOn(g.bus, "/org/bluez", kAgentManagerIface, "RegisterAgent", "os",
                             kAgentPath, "NoInputNoOutput", &errorName);
        if (r < 0) {
            sd_bus_slot_unref(slot);
            return kBtAgentFailed;
        }
        PairCall call;
        sd_bus_message* msg = nullptr;
        sd_bus_slot* callSlot = nullptr;
        r = sd_bus_message_new_method_call(g.bus, &msg, kBluez, state.devicePath.c_str(),
                                           kBluezDeviceIface, "Pair");
        if (r >= 0) {
            // BlueZ calls the agent before it answers Pair. A blocking call would not dispatch
            // those requests, and both sides would wait for each other.
            r = sd_bus_call_async(g.bus, &callSlot, msg, OnPairReply, &call, kPairCallTimeoutUs);
        }
        sd_bus_message_unref(msg);
        // Agent requests and the reply both arrive here, on this thread.
        while (r >= 0 && !call.done) {
            // A positive result means something was handled and more may be queued, so only 0
            // leads to the wait. The unlimited wait still wakes up for the pending call's own
            // timeout.
            r = sd_bus_process(g.bus, nullptr);
            if (r == 0) {
                r = sd_bus_wait(g.bus, UINT64_MAX);
            }
        }
        // Cancels the call if the loop ended on a bus error, so OnPairReply cannot write to call
        // once this function's stack is gone.
        sd_bus_slot_unref(callSlot);
        SimpleCallOn(g.bus, "/org/bluez", kAgentManagerIface, "UnregisterAgent", "o", kAgentPath,
                     nullptr, nullptr);
        sd_bus_slot_unref(slot);
        // Sending failed or the connection broke before a reply came; this is reported like a
        // timeout, as 1460.
        if (r < 0 && !call.done) {
            return PairErrorCode("org.freedesktop.DBus.Error.NoReply");
        }
        return call.errorName.empty() ? kBtOk : PairErrorCode(call.errorName);
    }

    int RemoveDevice(const BtRadio& radio, const std::string& address) override {
        const std::string path = DevicePath(radio, address);
        return SimpleCall(radio.path.c_str(), kAdapterIface, "RemoveDevice", nullptr, "o",
                          path.c_str());
    }

    int StartDiscovery(const BtRadio& radio) override {
        pl::Lock<pl::CriticalSection> lock(mu_);
        // A second start must not replace the entry, or the first connection would be lost
        // unclosed.
        if (discovery_.count(radio.path) != 0) {
            return kBtOk;
        }
        sd_bus* bus = nullptr;
        if (OpenStationBus(&bus) < 0) {
            return kBtNoService;
        }
        if (SimpleCallOn(bus, radio.path.c_str(), kAdapterIface, "StartDiscovery", nullptr, nullptr,
                         nullptr, nullptr) < 0) {
            CloseBus(bus);
            return kBtCallFailed;
        }
        discovery_[radio.path] = bus;
        return kBtOk;
    }

    int StopDiscovery(const BtRadio& radio) override {
        pl::Lock<pl::CriticalSection> lock(mu_);
        auto it = discovery_.find(radio.path);
        if (it == discovery_.end()) {
            return kBtOk;
        }
        int r = SimpleCallOn(it->second, radio.path.c_str(), kAdapterIface, "StopDiscovery",
                             nullptr, nullptr, nullptr, nullptr);
        // Closed and forgotten even if the call failed, since closing ends the discovery too. A
        // repeated stop then finds no entry and returns kBtOk.
        CloseBus(it->second);
        discovery_.erase(it);
        return r < 0 ? kBtCallFailed : kBtOk;
    }

    int CreateSerialPort(const BtRadio& radio, const std::string& address,
                         std::string& tty) override {
        // RFCOMM knows the radio by its Bluetooth address, not by the object path that the D-Bus
        // calls use.
        return CreateRfcommTty(radio.address, address, tty);
    }

    int ReleaseSerialPort(const std::string& tty) override { return ReleaseRfcommTty(tty); }

  private:
    // A call on an open connection with up to two text arguments.
    static int SimpleCallOn(sd_bus* bus, const char* path, const char* iface, const char* method,
                            const char* types, const char* a1, const char* a2,
                            std::string* errorName) {
        // Returns sd-bus's raw result, not a kBt code as SimpleCall does, so callers translate it.
        // types must describe exactly the arguments given: "os" for both, "o" for a1 alone, null
        // for none.
        sd_bus_error error = SD_BUS_ERROR_NULL;
        int r;
        if (types == nullptr) {
            r = sd_bus_call_method(bus, kBluez, path, iface, method, &error, nullptr, "");
        } else if (a2 == nullptr) {
            r = sd_bus_call_method(bus, kBluez, path, iface, method, &error, nullptr, types, a1);
        } else {
            r = sd_bus_call_method(bus, kBluez, path, iface, method, &error, nullptr, types, a1,
                                   a2);
        }
        if (r < 0 && errorName != nullptr && error.name != nullptr) {
            *errorName = error.name;
        }
        sd_bus_error_free(&error);
        return r;
    }

    pl::CriticalSection mu_;
    std::map<std::string, sd_bus*> discovery_;  // radio path -> its discovery connection
};

}  // namespace

std::unique_ptr<IBluetoothBackend> MakeBluezBackend() {
    return std::make_unique<BluezBackend>();
}

}  // namespace pcdev
