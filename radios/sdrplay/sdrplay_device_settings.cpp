/*
 * Turns a switch setting into a parameter write plus the list of updates the caller has to send.
 * Each function picks a branch by model name, stores the value in the device-wide or the tuner A
 * parameters, and returns the tuner with the update code. RSPdx models carry their code in the
 * extended field with reason 0, the others in reason with extended 0. An empty list means nothing
 * was written and nothing is to be sent.
 */
#include "radios/sdrplay/sdrplay_device_settings.h"

namespace vc {

namespace {

// RSP1B shares the RSP1A's parameters and update codes.
bool isRsp1a(const std::string& m) { return m == "RSP1A" || m == "RSP1B"; }
bool isRspDx(const std::string& m) { return m == "RSPdx" || m == "RSPdxR2"; }

constexpr int tunerA = sdrplay_api_Tuner_A;
constexpr int tunerB = sdrplay_api_Tuner_B;
constexpr int rsp2AntennaA = 5;
constexpr int rsp2AntennaB = 6;

} // namespace

sdrplayUpdates sdrplayAntenna(const std::string& model, int value, const sdrplayTarget& t)
{
    if (model == "RSP2") {
        sdrplay_api_Rsp2TunerParamsT& p = t.tunerA.rsp2TunerParams;
        if (value == 2) {
            // antennaSel keeps its earlier value while the AM port is in use.
            p.amPortSel = 1;
            return {{t.deviceTuner, sdrplay_api_Update_Rsp2_AmPortSelect, 0}};
        }
        p.antennaSel = value == 0 ? rsp2AntennaA : rsp2AntennaB;
        // Leaving the Hi-Z port is a port change; the antenna choice rides along.
        if (p.amPortSel == 1) {
            // With amPortSel at 1, a value of 0 stores antennaSel 5 and amPortSel 0 but yields one
            // update, the port one.
            p.amPortSel = 0;
            return {{t.deviceTuner, sdrplay_api_Update_Rsp2_AmPortSelect, 0}};
        }
        return {{t.deviceTuner, sdrplay_api_Update_Rsp2_AntennaControl, 0}};
    }
    if (model == "RSPduo") {
        if (value != 0 && value != 1) return {};
        int& port = t.tunerA.rspDuoTunerParams.tuner1AmPortSel;
        // Repeating the current port sends nothing. A change goes to tuner A whatever
        // t.deviceTuner holds, as the AM port belongs to tuner 1.
        if (port == value) return {};
        port = value;
        return {{tunerA, sdrplay_api_Update_RspDuo_AmPortSelect, 0}};
    }
    if (isRspDx(model)) {
        if (value < 0 || value > 2) return {};
        t.device.rspDxParams.antennaSel = value;
        return {{t.deviceTuner, 0, sdrplay_api_Update_RspDx_AntennaControl}};
    }
    return {};
}

sdrplayUpdates sdrplayBiasT(const std::string& model, bool on, const sdrplayTarget& t)
{
    const unsigned char v = on ? 1 : 0;
    if (model == "RSP2") {
        t.tunerA.rsp2TunerParams.biasTEnable = v;
        return {{t.deviceTuner, sdrplay_api_Update_Rsp2_BiasTControl, 0}};
    }
    if (model == "RSPduo") {
        t.tunerA.rspDuoTunerParams.biasTEnable = v;
        return {{tunerB, sdrplay_api_Update_RspDuo_BiasTControl, 0}};
    }
    if (isRsp1a(model)) {
        // The bias tee of this family sits in the tuner parameters, while its two notches sit in
        // the device-wide ones.
        t.tunerA.rsp1aTunerParams.biasTEnable = v;
        return {{t.deviceTuner, sdrplay_api_Update_Rsp1a_BiasTControl, 0}};
    }
    if (isRspDx(model)) {
        t.device.rspDxParams.biasTEnable = v;
        return {{t.deviceTuner, 0, sdrplay_api_Update_RspDx_BiasTControl}};
    }
    return {};
}

sdrplayUpdates sdrplayRfNotch(const std::string& model, bool on, const sdrplayTarget& t)
{
    const unsigned char v = on ? 1 : 0;
    if (model == "RSP2") {
        t.tunerA.rsp2TunerParams.rfNotchEnable = v;
        return {{t.deviceTuner, sdrplay_api_Update_Rsp2_RfNotchControl, 0}};
    }
    if (model == "RSPduo") {
        // On the AM port of tuner 1 the notch is the AM notch.
        sdrplay_api_RspDuoTunerParamsT& p = t.tunerA.rspDuoTunerParams;
        sdrplayUpdates updates;
        // This test and the next exclude each other, so at most one update results: port 1 on
        // tuner A sets the AM notch, port 0 sets the RF notch, and port 1 with tuner B as the
        // device's tuner leaves both unchanged and returns an empty list.
        if (t.deviceTuner == tunerA && p.tuner1AmPortSel == 1) {
            p.tuner1AmNotchEnable = v;
            updates.push_back({t.deviceTuner, sdrplay_api_Update_RspDuo_Tuner1AmNotchControl, 0});
        }
        if (p.tuner1AmPortSel == 0) {
            p.rfNotchEnable = v;
            updates.push_back({tunerA, sdrplay_api_Update_RspDuo_RfNotchControl, 0});
        }
        return updates;
    }
    if (isRsp1a(model)) {
        t.device.rsp1aParams.rfNotchEnable = v;
        return {{t.deviceTuner, sdrplay_api_Update_Rsp1a_RfNotchControl, 0}};
    }
    if (isRspDx(model)) {
        t.device.rspDxParams.rfNotchEnable = v;
        return {{t.deviceTuner, 0, sdrplay_api_Update_RspDx_RfNotchControl}};
    }
    return {};
}

sdrplayUpdates sdrplayDabNotch(const std::string& model, bool on, const sdrplayTarget& t)
{
    const unsigned char v = on ? 1 : 0;
    if (model == "RSPduo") {
        t.tunerA.rspDuoTunerParams.rfDabNotchEnable = v;
        return {{tunerA, sdrplay_api_Update_RspDuo_RfDabNotchControl, 0}};
    }
    if (isRsp1a(model)) {
        t.device.rsp1aParams.rfDabNotchEnable = v;
        return {{t.deviceTuner, sdrplay_api_Update_Rsp1a_RfDabNotchControl, 0}};
    }
    if (isRspDx(model)) {
        t.device.rspDxParams.rfDabNotchEnable = v;
        return {{t.deviceTuner, 0, sdrplay_api_Update_RspDx_RfDabNotchControl}};
    }
    return {};
}

sdrplayUpdates sdrplayClockOut(const std::string& model, bool on, const sdrplayTarget& t)
{
    // The other models return here before anything is written.
    if (model != "RSPduo") return {};
    t.device.rspDuoParams.extRefOutputEn = on ? 1 : 0;
    return {{t.deviceTuner, sdrplay_api_Update_RspDuo_ExtRefControl, 0}};
}

} // namespace vc
