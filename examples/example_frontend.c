/* A small front end: brings the engine up and drives it only through the C
 * interface, the way a station's user interface does. It lists the sound
 * devices, sets up a gain stage, adds a transceiver to a radio, transforms a
 * test tone and checks a message CRC, pumping the engine's notices throughout.
 * With "--hpsdr ADDRESS" it also drives a protocol-1 radio on the simulated
 * board (tools/hpsdr-sim) there and checks the tone the board sends. */
#define _DEFAULT_SOURCE /* M_PI */
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "velkocore.h"

static int echoed;
static int lastEcho = -1;
static void onEcho(int32_t value)
{
    lastEcho = value;
    echoed = 1;
}

static void onDeviceLabel(const char* label) { printf("  sound device: %s\n", label); }
static void onOutputDevice(uint32_t op, uint32_t index, objectHandle* item)
{
    (void)index;
    if (op == 3) ValueLabelItem_bindLabel(item, onDeviceLabel); /* the label arrives with the next pump */
    ValueLabelItem_release(item);
}

static int vtrxReported;
static objectHandle* addedVtrx;
static int64_t addedFrequency;
static int32_t addedRate, addedOwner;
static void onVtrxAdded(objectHandle* vtrx, int64_t frequency, int32_t sampleRate, int32_t ownerId)
{
    vtrxReported = 1;
    addedVtrx = vtrx;
    addedFrequency = frequency;
    addedRate = sampleRate;
    addedOwner = ownerId;
}

/* Pumps both notice queues until `done` is set or a second has passed. */
static void pumpUntil(const int* done)
{
    for (int i = 0; i < 1000 && !*done; ++i) {
        struct timespec pause = {0, 1000000};
        nanosleep(&pause, NULL);
        getUpdates();
        getRenderUpdates();
    }
}

/* The echo of a ping comes after every notice of the requests made before it. */
static int pingAndWait(objectHandle* object, int value)
{
    echoed = 0;
    asyncObject_bindEcho(object, onEcho);
    asyncObject_Ping(object, value);
    pumpUntil(&echoed);
    return echoed && lastEcho == value;
}

/* The transceiver's filtered IQ, gathered as the mode's callback hands it over
 * on a pool worker; the real part is what the transceiver hears. */
enum { heardWanted = 48000 };
static float heard[heardWanted];
static volatile int heardCount;
static void onRxChunk(arrayHandle* block)
{
    const float* z = (const float*)complexArray_data(block);
    const uint32_t n = complexArray_size(block);
    for (uint32_t k = 0; k < n && heardCount < heardWanted; ++k) heard[heardCount++] = z[2 * k];
}

/* The simulated board at `address` sends a tone 1 kHz above 14.074 MHz at
 * 1/32 of its full scale, which a 2048 full scale and 0 dB gain make 0.5. */
static int hpsdrTone(const char* address)
{
    objectHandle* radio = HpsdrRadio_create();
    vtrxReported = 0;
    addedVtrx = NULL;
    Radio_bindvtrxAdded(radio, onVtrxAdded);
    HpsdrRadio_setipAddress(radio, address);
    HpsdrRadio_setrxGain(radio, 0);
    Radio_addVtrx(radio, 14074000, 0, 0);
    pumpUntil(&vtrxReported);
    if (!addedVtrx) {
        printf("hpsdr: no transceiver reported\n");
        Radio_release(radio);
        return 0;
    }
    objectHandle* mode = proxyModDemod_create();
    proxyModDemod_bindrxChunk(mode, onRxChunk);
    vtrx_setModulation(addedVtrx, mode);
    vtrx_start(addedVtrx);
    Radio_start(radio);
    for (int i = 0; i < 10000 && heardCount < heardWanted; ++i) {
        struct timespec pause = {0, 1000000};
        nanosleep(&pause, NULL);
        getUpdates();
        getRenderUpdates();
    }
    Radio_stop(radio);
    const int from = heardWanted / 2;
    double first = -1.0, last = -1.0;
    int crossings = 0;
    float peak = 0.0f;
    for (int i = from + 1; i < heardCount; ++i) {
        if (fabsf(heard[i]) > peak) peak = fabsf(heard[i]);
        if ((heard[i - 1] < 0.0f) == (heard[i] < 0.0f)) continue;
        const double t = (i - 1) + heard[i - 1] / (heard[i - 1] - heard[i]);
        if (first < 0.0) first = t;
        last = t;
        ++crossings;
    }
    const double hz = crossings > 1 ? (crossings - 1) / 2.0 / ((last - first) / 48000.0) : 0.0;
    printf("hpsdr: %d samples heard, tone %.2f Hz at %.4f\n", heardCount, hz, peak);
    vtrx_release(addedVtrx);
    proxyModDemod_release(mode);
    Radio_release(radio);
    return heardCount == heardWanted && fabs(hz - 1000.0) < 2.0 && fabsf(peak - 0.5f) < 0.02f;
}

int main(int argc, char** argv)
{
    const char* logPath = argc > 1 ? argv[1] : "velkocore.log";
    const char* hpsdrAddress = argc > 3 && strcmp(argv[2], "--hpsdr") == 0 ? argv[3] : NULL;
    int failures = 0;
    init(logPath, 1);
    printf("engine up, log %s\n", logPath);

    /* Sound devices: the list arrives as collection notices when bound. */
    objectHandle* wireless = Wireless_create();
    Wireless_bindoutputDevices(wireless, onOutputDevice);
    Wireless_Init(wireless, "");
    failures += !pingAndWait(wireless, 1);
    getUpdates();

    /* A gain stage: a front-end set is applied in order and never echoed back. */
    objectHandle* gain = agc_create();
    agc_setManualGain(gain, 20.0);
    agc_setEnabled(gain, 1);
    failures += !pingAndWait(gain, 2);
    printf("gain stage set up (echo %d)\n", lastEcho);

    /* A radio with one transceiver; the engine reports it through vtrxAdded. */
    objectHandle* radio = Radio_create();
    Radio_bindvtrxAdded(radio, onVtrxAdded);
    Radio_addVtrx(radio, 14074000, 0, 7);
    pumpUntil(&vtrxReported);
    if (addedVtrx) {
        printf("transceiver added at %lld Hz, %d samples/s, owner %d\n", (long long)addedFrequency, addedRate,
               addedOwner);
        failures += addedFrequency != 14074000 || addedOwner != 7;
        vtrx_release(addedVtrx);
    } else {
        printf("no transceiver reported\n");
        ++failures;
    }

    /* A 1024-point transform of a tone at bin 50. */
    {
        const int n = 1024;
        arrayHandle* in = complexArray_create(n);
        arrayHandle* out = complexArray_create(n);
        float* x = (float*)complexArray_data(in);
        for (int k = 0; k < n; ++k) {
            x[2 * k] = (float)cos(2.0 * M_PI * 50.0 * k / n);
            x[2 * k + 1] = (float)sin(2.0 * M_PI * 50.0 * k / n);
        }
        fft_Fwd(in, out);
        const float* y = (const float*)complexArray_data(out);
        int peak = 0;
        for (int k = 1; k < n; ++k)
            if (hypotf(y[2 * k], y[2 * k + 1]) > hypotf(y[2 * peak], y[2 * peak + 1])) peak = k;
        printf("tone found in bin %d of %u\n", peak, complexArray_size(out));
        failures += peak != 50;
        complexArray_delete(in);
        complexArray_delete(out);
    }

    /* The CRC that FT8 and JS8 messages carry: written into its own 12 bits, it checks. */
    {
        uint8_t message[12] = {0x1c, 0x3f, 0x8a, 0x2b, 0x60, 0x11, 0x4d, 0x90, 0x07, 0xa5, 0, 0};
        const uint16_t crc = crc12(message, (int32_t)sizeof message);
        message[10] = (uint8_t)(crc >> 8);
        message[11] = (uint8_t)crc;
        printf("crc12 %03x, check %s\n", crc, crc12_check(message, (int32_t)sizeof message) ? "passes" : "fails");
        failures += !crc12_check(message, (int32_t)sizeof message);
    }

    if (hpsdrAddress) failures += !hpsdrTone(hpsdrAddress);

    Radio_release(radio);
    agc_release(gain);
    Wireless_release(wireless);
    getUpdates();
    closeAudio();

    printf(failures == 0 ? "all good\n" : "%d checks failed\n", failures);
    return failures == 0 ? 0 : 1;
}
