/*
 * Finds the SoapySDR devices of the machine and announces them through newRadio. Discover wraps
 * the private discover, which loads the library, hooks up its log, checks entries and version,
 * loads the wanted modules and then enumerates. Each stage can end the run early, and the order
 * matters because later stages call entries the earlier ones have checked. The Use flags filter
 * twice, first by module path and then by the driver name of each device found.
 */
#include "radios/soapy/soapy_controller.h"

#include <exception>

#include "frame/runtime/engine_log.h"
#include "radios/soapy/soapy_log_handler.h"

namespace vc {

namespace {

bool contains(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

// Library versions before 0.6 list modules and devices in ways this code does not read.
bool tooOld(const std::string& abi)
{
    // Matches at the start of the text only: "0.5-2" is too old, while "0.8" passes.
    for (const char* prefix : {"0.5", "0.4", "0.3", "0.2", "0.1"})
        if (abi.rfind(prefix, 0) == 0) return true;
    return false;
}

std::string text(const char* s) { return s != nullptr ? std::string(s) : std::string(); }

} // namespace

void SoapyController::Discover()
{
    try {
        discover();
    } catch (const std::exception& e) {
        engineLog().error("soapy discover  {}", e.what());
    } catch (...) {
        engineLog().error("soapy discover ??");
    }
}

// Tests the table's pointers before discovery calls through them. The error is logged once per
// controller, so repeated Discover calls do not fill the log.
bool SoapyController::entriesPresent()
{
    const SoapySdrApi& a = api_;
    const bool present = a.getABIVersion && a.getAPIVersion && a.getRootPath && a.listModules && a.loadModule &&
                         a.enumerate && a.hasHelpers();
    if (!present && !missingLogged_) {
        missingLogged_ = true;
        engineLog().error("soapy discover: {} lacks an entry discovery needs", api_.fileName());
    }
    return present;
}

void SoapyController::discover()
{
    engineLog().info("soapy discover");
    if (!api_.load()) return;
    // Done before the other library calls, so that messages from module loading and enumeration
    // already reach the handler.
    if (!handlerRegistered_ && api_.registerLogHandler) {
        handlerRegistered_ = true;
        api_.registerLogHandler(&soapyLogHandler);
        if (api_.setLogLevel) api_.setLogLevel(soapyLibraryLevel());
    }
    if (!entriesPresent()) return;
    const std::string abi = text(api_.getABIVersion());
    engineLog().info("soapy ABIVersion {}", abi);
    engineLog().info("soapy APIVersion {}", text(api_.getAPIVersion()));
    engineLog().info("soapy RootPath {}", text(api_.getRootPath()));
    if (tooOld(abi)) return;
    loadModules();
    // An enumeration in a process where no module was loaded yet loads every
    // installed module itself, the filtered ones (audio, SDRplay) included.
    if (!api_.moduleLoaded.load()) {
        engineLog().info("soapy no module loaded, devices not listed");
        return;
    }
    reportDevices();
}

bool SoapyController::moduleWanted(const std::string& path) const
{
    if (contains(path, "audio") || contains(path, "sdrPlay")) return false;
    if (contains(path, "airspyhf") && !UseAirspyHF.get()) return false;
    // A path with "airspyhf" also contains "airspy" and is tested here too: with UseAirspyHF on
    // and UseAirspy off, the module is still skipped.
    if (contains(path, "airspy") && !UseAirspy.get()) return false;
    if (contains(path, "rtlsdr") && !UseRTL.get()) return false;
    return true;
}

void SoapyController::loadModules()
{
    size_t count = 0;
    char** modules = api_.listModules(&count);
    engineLog().info("soapy modules {}", count);
    for (size_t i = 0; modules != nullptr && i < count; ++i) {
        const std::string path = text(modules[i]);
        engineLog().info("module found {}", path);
        if (!moduleWanted(path)) continue;
        // The answer is an error text, empty on success. It is copied and then freed, as the
        // library allocated it.
        char* error = api_.loadModule(path.c_str());
        const std::string why = text(error);
        api_.freeText(error);
        // A module an earlier Discover loaded answers that it is loaded already.
        if (why.empty() || contains(why, "already loaded")) {
            engineLog().info("module loaded {}", path);
            // Kept in the API table rather than the controller, so controllers sharing that table
            // see it. One loaded module is enough to allow the enumeration.
            api_.moduleLoaded.store(true);
        } else {
            engineLog().error("module load failed {} {}", path, why);
        }
    }
    if (modules != nullptr) api_.stringsClear(&modules, count);
}

// Compares whole names, unlike moduleWanted, so an "airspyhf" device depends on UseAirspyHF alone
// here. The test is still needed after the module filter because a module may have been loaded
// earlier, under other flags.
bool SoapyController::driverWanted(const std::string& driver) const
{
    if (driver == "audio" || driver == "sdrplay") return false;
    if (driver == "airspyhf") return UseAirspyHF.get();
    if (driver == "airspy") return UseAirspy.get();
    if (driver == "rtlsdr") return UseRTL.get();
    return true;
}

void SoapyController::reportDevices()
{
    SoapySDRKwargs none{};
    size_t count = 0;
    SoapySDRKwargs* devices = api_.enumerate(&none, &count);
    for (size_t d = 0; devices != nullptr && d < count; ++d) {
        std::string label;
        std::string driver;
        // Marks "no serial yet"; a device that still has it after the key loop is not reported.
        std::string serial = "??";
        const SoapySDRKwargs& args = devices[d];
        for (size_t k = 0; k < args.size; ++k) {
            const std::string key = text(args.keys[k]);
            const std::string value = text(args.vals[k]);
            engineLog().info("soapy found {} {}", key, value);
            // The result does not depend on key order: a label replaces a device name, and a
            // serial replaces a URI, whichever comes first. With only a URI, that becomes the
            // serial.
            if (key == "label") label = value;
            else if (key == "device" && label.empty()) label = value;
            else if (key == "driver") driver = value;
            else if (key == "serial") serial = value;
            else if (key == "uri" && serial == "??") serial = value;
        }
        if (label.empty() || driver.empty() || serial == "??" || !driverWanted(driver)) continue;
        // A driver "rtlsdr" with label "Stick" and serial "0001" is sent as "rtlsdr~Stick~0001".
        newRadio.send(driver + "~" + label + "~" + serial);
    }
    if (devices != nullptr) api_.kwargsListClear(devices, count);
}

} // namespace vc
