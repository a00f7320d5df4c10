/*
 * Declares the data and function pointer types for driving an SDRplay receiver through a library
 * reached at run time. A device is listed into a record and selected, and the handle in that
 * record then identifies it in later calls. Settings live in a parameter tree obtained by pointer:
 * the caller writes fields there, then calls Update with bits naming what changed. Init takes the
 * callbacks through which samples and events arrive until Uninit.
 */
#pragma once
// The SDRplay API (version 3, C) as this engine uses it: the 19 entries, the
// device record, the device and channel parameter fields the radio reads or
// writes, the callback shapes and the update reasons. The vendor's own header
// is not used; the names follow the published API, but every layout here is
// this engine's own and unchecked against the vendor's. A library that is
// only reached through these declarations (the test library is) works; the
// vendor's may not until the layouts are matched to its header.
#include <stddef.h>

extern "C" {

// Opaque to the engine, which only passes it back. It is the same type as the Windows typedef of
// this name, so C++ accepts both together.
typedef void* HANDLE;

// Results cross the library boundary as plain integers, so renumbering an entry would silently
// change its meaning. Only 0 is success.
typedef enum {
    sdrplay_api_Success = 0,
    sdrplay_api_Fail = 1,
    sdrplay_api_InvalidParam = 2,
    sdrplay_api_OutOfRange = 3,
    sdrplay_api_GainUpdateError = 4,
    sdrplay_api_RfUpdateError = 5,
    sdrplay_api_FsUpdateError = 6,
    sdrplay_api_HwError = 7,
    sdrplay_api_AliasingError = 8,
    sdrplay_api_AlreadyInitialised = 9,
    sdrplay_api_NotInitialised = 10,
    sdrplay_api_NotEnabled = 11,
    sdrplay_api_HwVerError = 12,
    sdrplay_api_OutOfMemError = 13,
    sdrplay_api_ServiceNotResponding = 14,
    sdrplay_api_StartPending = 15,
    sdrplay_api_StopPending = 16,
    sdrplay_api_InvalidMode = 17,
    sdrplay_api_FailedVerification1 = 18,
    sdrplay_api_FailedVerification2 = 19,
    sdrplay_api_FailedVerification3 = 20,
    sdrplay_api_FailedVerification4 = 21,
    sdrplay_api_FailedVerification5 = 22,
    sdrplay_api_FailedVerification6 = 23,
    sdrplay_api_InvalidServiceVersion = 24
} sdrplay_api_ErrT;

// Tuners: 1 tuner A, 2 tuner B, 3 both.
typedef enum {
    sdrplay_api_Tuner_Neither = 0,
    sdrplay_api_Tuner_A = 1,
    sdrplay_api_Tuner_B = 2,
    sdrplay_api_Tuner_Both = 3
} sdrplay_api_TunerSelectT;

// In a listed record a bit set of the modes the RSPduo offers; once chosen, one of them.
typedef enum {
    // A listed value of 5, for example, offers Single_Tuner (1) and Master (4). Test a listed
    // record by mask, not by equality.
    sdrplay_api_RspDuoMode_Unknown = 0,
    sdrplay_api_RspDuoMode_Single_Tuner = 1,
    sdrplay_api_RspDuoMode_Dual_Tuner = 2,
    sdrplay_api_RspDuoMode_Master = 4,
    sdrplay_api_RspDuoMode_Slave = 8
} sdrplay_api_RspDuoModeT;

typedef enum { sdrplay_api_DbgLvl_Disable = 0, sdrplay_api_DbgLvl_Verbose = 1 } sdrplay_api_DbgLvl_t;

// Hardware versions of the models.
enum {
    // The ids have gaps, so compare them and do not use them as indexes.
    SDRPLAY_RSP1_ID = 1,
    SDRPLAY_RSP2_ID = 2,
    SDRPLAY_RSPduo_ID = 3,
    SDRPLAY_RSPdx_ID = 4,
    SDRPLAY_RSP1B_ID = 6,
    SDRPLAY_RSPdxR2_ID = 7,
    // The largest value hwVer can hold; read through a signed char it would turn into -1.
    SDRPLAY_RSP1A_ID = 255
};

enum { SDRPLAY_MAX_SER_NO_LEN = 64 };

// One listed device: the serial text fills at most the first 64 bytes, the
// hardware version follows.
typedef struct {
    // A serial of the full 64 characters leaves no room for a terminating zero, so reads need the
    // array's length as a bound.
    char SerNo[SDRPLAY_MAX_SER_NO_LEN];
    unsigned char hwVer;
    sdrplay_api_TunerSelectT tuner;
    sdrplay_api_RspDuoModeT rspDuoMode;
    HANDLE dev;
    unsigned char reserved[8];
} sdrplay_api_DeviceT;

// Holds with 8-byte pointers and 4-byte enums: tuner at 68, rspDuoMode at 72, dev at 80, reserved
// from 88 to 96. GetDevices fills an array of these, so the size is also the stride between
// records.
static_assert(sizeof(sdrplay_api_DeviceT) == 96, "the device record is 96 bytes");
static_assert(offsetof(sdrplay_api_DeviceT, hwVer) == 64, "the hardware version follows the 64-byte serial");

// The texts are stored in the record itself, so copying the struct copies them too.
typedef struct {
    char file[256];
    char function[256];
    int line;
    char message[1024];
} sdrplay_api_ErrorInfoT;

// Device parameters (one set per device).
typedef struct {
    // In hertz, unlike the kHz of bwType and ifType: 2 MS/s is 2000000.0 here, while a 1.536 MHz
    // bandwidth is 1536 there.
    double fsHz;
} sdrplay_api_FsFreqT;

typedef struct {
    unsigned char rfNotchEnable;
    unsigned char rfDabNotchEnable;
} sdrplay_api_Rsp1aParamsT;

typedef struct {
    unsigned char extRefOutputEn;
} sdrplay_api_Rsp2ParamsT;

typedef struct {
    // An int here but an unsigned char in the RSP2 block, so the two blocks cannot share code
    // through a pointer to the field.
    int extRefOutputEn;
} sdrplay_api_RspDuoParamsT;

// This model keeps its bias tee, antenna and notch switches with the device, whereas the RSP2 and
// RSPduo blocks have them per channel.
typedef struct {
    unsigned char hdrEnable;
    unsigned char biasTEnable;
    int antennaSel; // 0 A, 1 B, 2 C
    unsigned char rfNotchEnable;
    unsigned char rfDabNotchEnable;
} sdrplay_api_RspDxParamsT;

// The model blocks lie side by side, not in a union, so writing one leaves the others intact.
typedef struct {
    sdrplay_api_FsFreqT fsFreq;
    sdrplay_api_Rsp1aParamsT rsp1aParams;
    sdrplay_api_Rsp2ParamsT rsp2Params;
    sdrplay_api_RspDuoParamsT rspDuoParams;
    sdrplay_api_RspDxParamsT rspDxParams;
} sdrplay_api_DevParamsT;

// Channel parameters (one set per tuner).
typedef struct {
    double rfHz;
} sdrplay_api_RfFreqT;

typedef struct {
    // A state number, not decibels; the resulting reduction is reported in lnaGRdB of the gain
    // event.
    unsigned char LNAstate;
} sdrplay_api_GainT;

typedef struct {
    // Plain integers, so a bandwidth or IF without a named enumerator can still be stored.
    int bwType; // IF bandwidth, kHz
    int ifType; // IF frequency, kHz
    sdrplay_api_GainT gain;
    sdrplay_api_RfFreqT rfFreq;
} sdrplay_api_TunerParamsT;

typedef struct {
    // The factor counts only while enable is set: 8000000 S/s with a factor of 4 delivers 2000000
    // S/s.
    unsigned char enable;
    unsigned char decimationFactor;
    unsigned char wideBandSignal;
} sdrplay_api_DecimationT;

// The values are labels and do not grow with speed: 1 stands for 100 Hz and 3 for 5 Hz.
typedef enum {
    sdrplay_api_AGC_DISABLE = 0,
    sdrplay_api_AGC_100HZ = 1,
    sdrplay_api_AGC_50HZ = 2,
    sdrplay_api_AGC_5HZ = 3,
    sdrplay_api_AGC_CTRL_EN = 4
} sdrplay_api_AgcControlT;

typedef struct {
    // Takes one of the AGC modes above, not a simple on or off.
    sdrplay_api_AgcControlT enable;
    // Relative to full scale, so usable set points are negative, such as -30.
    int setPoint_dBfs;
    // The times are 16-bit, so a value above 65535 ms would wrap when stored.
    unsigned short attack_ms;
    unsigned short decay_ms;
    unsigned short decay_delay_ms;
    unsigned short decay_threshold_dB;
} sdrplay_api_AgcT;

typedef struct {
    sdrplay_api_DecimationT decimation;
    sdrplay_api_AgcT agc;
} sdrplay_api_ControlParamsT;

typedef struct {
    // The RSP1A's bias tee is set per channel, though its notch filters are in the device
    // parameters.
    unsigned char biasTEnable;
} sdrplay_api_Rsp1aTunerParamsT;

typedef struct {
    unsigned char biasTEnable;
    int amPortSel;  // 0 port 2, 1 port 1 (the AM port)
    // The codes differ from the RSPdx's 0 to 2, so an antenna number cannot be carried from one
    // model to the other.
    int antennaSel; // 5 antenna A, 6 antenna B
    unsigned char rfNotchEnable;
} sdrplay_api_Rsp2TunerParamsT;

typedef struct {
    unsigned char biasTEnable;
    // Numbered against intuition, as in sdrplay_api_RspDuo_AmPortSelectT: 0 is port 2 and 1 is
    // port 1.
    int tuner1AmPortSel;
    unsigned char tuner1AmNotchEnable;
    unsigned char rfNotchEnable;
    unsigned char rfDabNotchEnable;
} sdrplay_api_RspDuoTunerParamsT;

typedef struct {
    sdrplay_api_TunerParamsT tunerParams;
    sdrplay_api_ControlParamsT ctrlParams;
    sdrplay_api_Rsp1aTunerParamsT rsp1aTunerParams;
    sdrplay_api_Rsp2TunerParamsT rsp2TunerParams;
    sdrplay_api_RspDuoTunerParamsT rspDuoTunerParams;
} sdrplay_api_RxChannelParamsT;

// GetDeviceParams supplies this set of pointers. Write the channel that belongs to the tuner named
// in the Update call: rxChannelA for tuner A, rxChannelB for tuner B.
typedef struct {
    sdrplay_api_DevParamsT* devParams;
    sdrplay_api_RxChannelParamsT* rxChannelA;
    sdrplay_api_RxChannelParamsT* rxChannelB;
} sdrplay_api_DeviceParamsT;

// What sdrplay_api_Update applies: the reason words, then the extended ones.
typedef enum {
    // Each reason is a single bit, so one call can carry several: a new sample rate and frequency
    // give 0x1 | 0x20000 = 0x20001. In C++ the combined value needs a cast back to the enum.
    sdrplay_api_Update_None = 0x00000000,
    sdrplay_api_Update_Dev_Fs = 0x00000001,
    sdrplay_api_Update_Rsp1a_BiasTControl = 0x00000010,
    sdrplay_api_Update_Rsp1a_RfNotchControl = 0x00000020,
    sdrplay_api_Update_Rsp1a_RfDabNotchControl = 0x00000040,
    sdrplay_api_Update_Rsp2_BiasTControl = 0x00000080,
    sdrplay_api_Update_Rsp2_AmPortSelect = 0x00000100,
    sdrplay_api_Update_Rsp2_AntennaControl = 0x00000200,
    sdrplay_api_Update_Rsp2_RfNotchControl = 0x00000400,
    sdrplay_api_Update_RspDuo_ExtRefControl = 0x00001000,
    sdrplay_api_Update_Tuner_Gr = 0x00008000,
    sdrplay_api_Update_Tuner_Frf = 0x00020000,
    sdrplay_api_Update_Tuner_BwType = 0x00040000,
    sdrplay_api_Update_Tuner_IfType = 0x00080000,
    sdrplay_api_Update_Ctrl_Decimation = 0x00800000,
    // Answers a PowerOverloadChange event instead of announcing a changed field.
    sdrplay_api_Update_Ctrl_OverloadMsgAck = 0x04000000,
    sdrplay_api_Update_RspDuo_BiasTControl = 0x08000000,
    sdrplay_api_Update_RspDuo_AmPortSelect = 0x10000000,
    sdrplay_api_Update_RspDuo_Tuner1AmNotchControl = 0x20000000,
    sdrplay_api_Update_RspDuo_RfNotchControl = 0x40000000,
    // The unsigned suffix matters because this bit does not fit a signed 32-bit int.
    sdrplay_api_Update_RspDuo_RfDabNotchControl = 0x80000000u
} sdrplay_api_ReasonForUpdateT;

typedef enum {
    // A separate word with its own meanings: 0x10 is the RSPdx DAB notch here but the RSP1A bias
    // tee in the first word. Pass these as Update's last argument.
    sdrplay_api_Update_Ext1_None = 0x00000000,
    sdrplay_api_Update_RspDx_BiasTControl = 0x00000002,
    sdrplay_api_Update_RspDx_AntennaControl = 0x00000004,
    sdrplay_api_Update_RspDx_RfNotchControl = 0x00000008,
    sdrplay_api_Update_RspDx_RfDabNotchControl = 0x00000010
} sdrplay_api_ReasonForUpdateExtension1T;

// Callbacks.
typedef struct {
    // A 32-bit counter that wraps: at 2 MS/s this takes about 36 minutes. Compare positions by
    // unsigned subtraction, not by size.
    unsigned int firstSampleNum;
    int grChanged;
    int rfChanged;
    int fsChanged;
    unsigned int numSamples;
} sdrplay_api_StreamCbParamsT;

typedef enum {
    sdrplay_api_GainChange = 0,
    sdrplay_api_PowerOverloadChange = 1,
    sdrplay_api_DeviceRemoved = 2,
    sdrplay_api_RspDuoModeChange = 3
} sdrplay_api_EventT;

// Detected is 0, so testing the value for truth would read it the wrong way round.
typedef enum { sdrplay_api_Overload_Detected = 0, sdrplay_api_Overload_Corrected = 1 } sdrplay_api_PowerOverloadCbEventIdT;

typedef struct {
    // A reduction, so a larger number means less gain; currGain runs the other way.
    unsigned int gRdB;
    unsigned int lnaGRdB;
    double currGain; // dB
} sdrplay_api_GainCbParamT;

typedef struct {
    sdrplay_api_PowerOverloadCbEventIdT powerOverloadChangeType;
} sdrplay_api_PowerOverloadCbParamT;

typedef struct {
    int modeChangeType;
} sdrplay_api_RspDuoModeCbParamT;

// The event id tells which member is valid: gainParams for 0, powerOverloadParams for 1,
// rspDuoModeParams for 3. Nothing here belongs to DeviceRemoved.
typedef union {
    sdrplay_api_GainCbParamT gainParams;
    sdrplay_api_PowerOverloadCbParamT powerOverloadParams;
    sdrplay_api_RspDuoModeCbParamT rspDuoModeParams;
} sdrplay_api_EventParamsT;

typedef void (*sdrplay_api_StreamCallback_t)(short* xi, short* xq, sdrplay_api_StreamCbParamsT* params,
                                             unsigned int numSamples, unsigned int reset, void* cbContext);
typedef void (*sdrplay_api_EventCallback_t)(sdrplay_api_EventT eventId, sdrplay_api_TunerSelectT tuner,
                                            sdrplay_api_EventParamsT* params, void* cbContext);

// Init takes one context for all three functions and a stream callback is not told its tuner, so
// which function was called is what tells the streams apart.
typedef struct {
    sdrplay_api_StreamCallback_t StreamACbFn;
    sdrplay_api_StreamCallback_t StreamBCbFn;
    sdrplay_api_EventCallback_t EventCbFn;
} sdrplay_api_CallbackFnsT;

typedef enum { sdrplay_api_RspDuo_AMPORT_2 = 0, sdrplay_api_RspDuo_AMPORT_1 = 1 } sdrplay_api_RspDuo_AmPortSelectT;
// The type's name says MHz but the value is in kHz, like bwType.
typedef enum { sdrplay_api_BW_1_536 = 1536 } sdrplay_api_Bw_MHzT;
typedef enum { sdrplay_api_IF_Zero = 0 } sdrplay_api_If_kHzT;

// The 19 entries.
typedef sdrplay_api_ErrT (*sdrplay_api_Open_t)(void);
typedef sdrplay_api_ErrT (*sdrplay_api_Close_t)(void);
typedef sdrplay_api_ErrT (*sdrplay_api_ApiVersion_t)(float* apiVer);
// Hold this lock from listing to selecting, so that another program cannot take the device in
// between, and unlock on failure paths too.
typedef sdrplay_api_ErrT (*sdrplay_api_LockDeviceApi_t)(void);
typedef sdrplay_api_ErrT (*sdrplay_api_UnlockDeviceApi_t)(void);
// maxDevs is the capacity of the caller's array; numDevs receives the number of records filled.
typedef sdrplay_api_ErrT (*sdrplay_api_GetDevices_t)(sdrplay_api_DeviceT* devices, unsigned int* numDevs,
                                                    unsigned int maxDevs);
// Takes the record by pointer because the library fills in its dev handle; on an RSPduo the tuner
// and mode are chosen in it beforehand.
typedef sdrplay_api_ErrT (*sdrplay_api_SelectDevice_t)(sdrplay_api_DeviceT* device);
typedef sdrplay_api_ErrT (*sdrplay_api_ReleaseDevice_t)(sdrplay_api_DeviceT* device);
typedef const char* (*sdrplay_api_GetErrorString_t)(sdrplay_api_ErrT err);
typedef sdrplay_api_ErrorInfoT* (*sdrplay_api_GetLastError_t)(sdrplay_api_DeviceT* device);
typedef sdrplay_api_ErrT (*sdrplay_api_DisableHeartbeat_t)(void);
typedef sdrplay_api_ErrT (*sdrplay_api_DebugEnable_t)(HANDLE dev, sdrplay_api_DbgLvl_t level);
// Needs the handle of a selected device. The caller passes the address of a pointer, which is set
// to the library's own tree.
typedef sdrplay_api_ErrT (*sdrplay_api_GetDeviceParams_t)(HANDLE dev, sdrplay_api_DeviceParamsT** deviceParams);
// Starts streaming with the values then in the tree, so fields written beforehand need no Update.
typedef sdrplay_api_ErrT (*sdrplay_api_Init_t)(HANDLE dev, sdrplay_api_CallbackFnsT* callbackFns, void* cbContext);
typedef sdrplay_api_ErrT (*sdrplay_api_Uninit_t)(HANDLE dev);
// Writing a field on a running device has no effect until this call names it; a reason from one
// word goes with the None value of the other.
typedef sdrplay_api_ErrT (*sdrplay_api_Update_t)(HANDLE dev, sdrplay_api_TunerSelectT tuner,
                                                sdrplay_api_ReasonForUpdateT reasonForUpdate,
                                                sdrplay_api_ReasonForUpdateExtension1T reasonForUpdateExt1);
typedef sdrplay_api_ErrT (*sdrplay_api_SwapRspDuoActiveTuner_t)(HANDLE dev, sdrplay_api_TunerSelectT* currentTuner,
                                                               sdrplay_api_RspDuo_AmPortSelectT tuner1AmPortSel);
typedef sdrplay_api_ErrT (*sdrplay_api_SwapRspDuoDualTunerModeSampleRate_t)(HANDLE dev, double* currentSampleRate,
                                                                           double newSampleRate);
typedef sdrplay_api_ErrT (*sdrplay_api_SwapRspDuoMode_t)(HANDLE dev, sdrplay_api_RspDuoModeT rspDuoMode,
                                                        double sampleRate, sdrplay_api_TunerSelectT tuner,
                                                        sdrplay_api_Bw_MHzT bwType, sdrplay_api_If_kHzT ifType,
                                                        sdrplay_api_RspDuo_AmPortSelectT tuner1AmPortSel);
}
