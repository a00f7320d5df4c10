/* A small front end: brings the engine up and drives it only through the C
 * interface, the way a station's user interface does. It lists the sound
 * devices, sets up a gain stage, keys a transmitter on the loop-back test radio
 * and checks what a second transceiver hears (signal strength, spectrum,
 * audio), transforms a test tone and checks a message CRC, pumping the
 * engine's notices throughout. With "--hpsdr ADDRESS" it also drives a
 * protocol-1 radio on the simulated board (tools/hpsdr-sim) there and checks
 * the tone the board sends; "--hpsdr2 ADDRESS" does the same with the
 * protocol-2 radio on the simulator's protocol-2 board. */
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

/* The two transceivers of the loop-back radio, told apart by their owner ids. */
static objectHandle* txVtrx;
static objectHandle* rxVtrx;
static int vtrxsReported;
static void onVtrxAdded(objectHandle* vtrx, int64_t frequency, int32_t sampleRate, int32_t ownerId)
{
    printf("transceiver %d added at %lld Hz, %d samples/s\n", ownerId, (long long)frequency, sampleRate);
    if (ownerId == 1 && frequency == 14000000 && !txVtrx) {
        txVtrx = vtrx;
    } else if (ownerId == 2 && frequency == 13999625 && !rxVtrx) {
        rxVtrx = vtrx;
    } else {
        vtrx_release(vtrx);
    }
    ++vtrxsReported;
}

static int radioPtt = -1;
static void onRadioPtt(int32_t value) { radioPtt = value; }

static double strength = 0.0;
static int strengths;
static void onStrength(double value)
{
    strength = value;
    ++strengths;
}

/* The last second of the receiver's audio. */
#define AUDIO_KEPT 48000
static float audio[AUDIO_KEPT];
static long audioSamples;
static void onAudio(arrayHandle* samples)
{
    const float* x = (const float*)floatArray_data(samples);
    const uint32_t n = floatArray_size(samples);
    for (uint32_t i = 0; i < n; ++i) audio[audioSamples++ % AUDIO_KEPT] = x[i];
    floatArray_delete(samples);
}

/* The latest display line. */
#define SPECTRUM_BINS 2048
static float spectrum[SPECTRUM_BINS];
static double spectrumLow, spectrumHigh;
static int spectrumLines;
static void onSpectrum(arrayHandle* line, double low, double high, int32_t rate)
{
    (void)rate;
    const uint32_t n = floatArray_size(line);
    if (n == SPECTRUM_BINS) {
        memcpy(spectrum, floatArray_data(line), sizeof spectrum);
        spectrumLow = low;
        spectrumHigh = high;
        ++spectrumLines;
    }
    floatArray_delete(line);
}

static int radiosDeleted, vtrxsDeleted, modesDeleted;
static void onRadioDeleted(int32_t value) { radiosDeleted += value == 1; }
static void onVtrxDeleted(int32_t value) { vtrxsDeleted += value == 1; }
static void onModeDeleted(int32_t value) { modesDeleted += value == 1; }

static double secondsNow(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec + 1e-9 * (double)t.tv_nsec;
}

/* Pumps both notice queues every millisecond until `done` holds or `seconds` have passed. */
static int pumpWhile(int (*done)(void), double seconds)
{
    const double end = secondsNow() + seconds;
    while (!(done && done()) && secondsNow() < end) {
        struct timespec pause = {0, 1000000};
        nanosleep(&pause, NULL);
        getUpdates();
        getRenderUpdates();
    }
    return done && done();
}

static const int* flag;
static int flagSet(void) { return *flag; }
/* Pumps until `*done` is set or a second has passed. */
static void pumpUntil(const int* done)
{
    flag = done;
    pumpWhile(flagSet, 1.0);
}

static int bothVtrxs(void) { return vtrxsReported >= 2; }
static int radioKeyed(void) { return radioPtt == 1; }
static int radioUnkeyed(void) { return radioPtt == 0; }
static int silent(void) { return strength == -1800.0; }
static int allDeleted(void) { return radiosDeleted == 1 && vtrxsDeleted == 2 && modesDeleted == 2; }

/* The tone in the last half second of audio: its frequency from the rising zero
 * crossings (interpolated), and its peak. */
static void measureAudio(double* frequency, double* peak)
{
    const long n = AUDIO_KEPT / 2;
    double first = -1, last = -1;
    int crossings = 0;
    *peak = 0;
    for (long i = 1; i < n; ++i) {
        const float a = audio[(audioSamples - n + i - 1) % AUDIO_KEPT];
        const float b = audio[(audioSamples - n + i) % AUDIO_KEPT];
        if (fabs(b) > *peak) *peak = fabs(b);
        if (a < 0 && b >= 0) {
            const double at = (double)(i - 1) + a / (a - b);
            if (first < 0) first = at;
            last = at;
            ++crossings;
        }
    }
    *frequency = crossings > 1 ? (crossings - 1) * 48000.0 / (last - first) : 0.0;
}

static int check(const char* what, double value, double expected, double tolerance)
{
    const int ok = fabs(value - expected) <= tolerance;
    printf("  %-28s %10.3f (want %.3f +- %.3f)%s\n", what, value, expected, tolerance, ok ? "" : "  MISSED");
    return ok;
}

/* Keys a transmitter on the loop-back radio, then checks what the receiving
 * transceiver, 1500 Hz below the tone, hears and shows. Returns the misses. */
static int loopBack(void)
{
    int misses = 0;
    objectHandle* radio = TestRadio_create();
    Radio_bindvtrxAdded(radio, onVtrxAdded);
    Radio_bindptt(radio, onRadioPtt);
    asyncObject_bindDeleted(radio, onRadioDeleted);
    Radio_addVtrx(radio, 14000000, 0, 1);
    Radio_addVtrx(radio, 13999625, 0, 2);
    pumpWhile(bothVtrxs, 1.0);
    if (!txVtrx || !rxVtrx) {
        printf("the loop-back radio reported %d transceivers\n", vtrxsReported);
        Radio_release(radio);
        return 1;
    }
    asyncObject_bindDeleted(txVtrx, onVtrxDeleted);
    asyncObject_bindDeleted(rxVtrx, onVtrxDeleted);

    /* The transmitter is a signal generator making one tone of 0.5 at +1125 Hz;
     * the receiver listens in upper sideband through a 300..2700 Hz filter. */
    objectHandle* txMode = sigGenModDemod_create();
    objectHandle* rxMode = ssbModDemod_create();
    asyncObject_bindDeleted(txMode, onModeDeleted);
    asyncObject_bindDeleted(rxMode, onModeDeleted);
    sigGenModDemod_setampl1(txMode, 0.0);
    sigGenModDemod_setampl2(txMode, 0.5);
    sigGenModDemod_setfreq2(txMode, 1125.0);
    vtrx_setModulation(txVtrx, txMode);
    vtrx_setModulation(rxVtrx, rxMode);
    vtrx_setRxFilter(rxVtrx, 300, 2700);
    vtrx_bindsignalStrength(rxVtrx, onStrength);
    vtrx_bindnewAudio(rxVtrx, onAudio);
    vtrx_bindnewSpectrum(rxVtrx, onSpectrum);
    vtrx_setforegroundDisplay(rxVtrx, 1);
    vtrx_setSendAudio(rxVtrx, 1);

    /* The radio's first start starts no transceiver: each is started itself. */
    Radio_start(radio);
    vtrx_start(txVtrx);
    vtrx_start(rxVtrx);
    pumpWhile(NULL, 0.2);

    vtrx_setptt(txVtrx, 1);
    if (!pumpWhile(radioKeyed, 1.0)) {
        printf("the radio did not key\n");
        ++misses;
    }
    audioSamples = 0;
    spectrumLines = 0;
    pumpWhile(NULL, 1.0);
    printf("keyed for 1 s: %d strength values, %ld audio samples, %d spectrum lines\n", strengths,
           audioSamples, spectrumLines);
    misses += !check("signal strength (dB)", strength, 3.98, 0.5);
    double frequency = 0, peak = 0;
    if (audioSamples >= AUDIO_KEPT / 2) measureAudio(&frequency, &peak);
    misses += !check("audio tone (Hz)", frequency, 1500.0, 5.0);
    misses += !check("audio peak", peak, 0.83, 0.05);
    misses += !check("spectrum lines", spectrumLines > 0, 1, 0);
    if (spectrumLines > 0) {
        int top = 0;
        for (int k = 1; k < SPECTRUM_BINS; ++k)
            if (spectrum[k] > spectrum[top]) top = k;
        misses += !check("spectrum peak bin", top, 1088, 0);
        /* Lines hold log10 of the bin's power: ten times that is dB. */
        misses += !check("spectrum peak (dB)", 10.0 * spectrum[top], 3.98, 0.5);
        misses += !check("spectrum low edge (Hz)", spectrumLow, 13975625.0, 0.5);
        misses += !check("spectrum high edge (Hz)", spectrumHigh, 14023625.0, 0.5);
        float outside = -1000.0f;
        for (int k = 0; k < 16; ++k)
            if (spectrum[k] > outside) outside = spectrum[k];
        misses += !check("bins 0-15, beyond receiver (log10)", outside, -20.0, 0.01);
    }

    vtrx_setptt(txVtrx, 0);
    if (!pumpWhile(radioUnkeyed, 1.0)) {
        printf("the radio did not unkey within 1 s\n");
        ++misses;
    }
    pumpWhile(silent, 1.0);
    misses += !check("signal strength unkeyed (dB)", strength, -1800.0, 0.0);

    Radio_stop(radio);
    vtrx_remove(txVtrx);
    vtrx_remove(rxVtrx);
    pumpWhile(NULL, 0.1);
    closeAudio();
    vtrx_release(txVtrx);
    vtrx_release(rxVtrx);
    sigGenModDemod_release(txMode);
    ssbModDemod_release(rxMode);
    Radio_release(radio);
    if (!pumpWhile(allDeleted, 2.0)) {
        printf("deleted: %d radio, %d transceivers, %d modes\n", radiosDeleted, vtrxsDeleted, modesDeleted);
        ++misses;
    } else {
        printf("radio, transceivers and modes deleted\n");
    }
    return misses;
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

/* The protocol-1 radio's one transceiver. */
static objectHandle* addedVtrx;
static int vtrxReported;
static void onHpsdrVtrxAdded(objectHandle* vtrx, int64_t frequency, int32_t sampleRate, int32_t ownerId)
{
    (void)frequency;
    (void)sampleRate;
    (void)ownerId;
    if (addedVtrx) vtrx_release(vtrx);
    else addedVtrx = vtrx;
    vtrxReported = 1;
}

/* The simulated board sends a tone 1 kHz above 14.074 MHz that `radio`, its
 * address and gain set, hears at 0.5: a protocol-1 board at 1/32 of its full
 * scale, which a 2048 full scale and 0 dB gain make 0.5; a protocol-2 one at
 * 0.5 of its 24 bits. */
static int hpsdrTone(objectHandle* radio)
{
    Radio_bindvtrxAdded(radio, onHpsdrVtrxAdded);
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
    const char* hpsdr2Address = argc > 3 && strcmp(argv[2], "--hpsdr2") == 0 ? argv[3] : NULL;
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

    /* The loop-back radio: a transmitter heard by a second transceiver. */
    failures += loopBack();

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

    if (hpsdrAddress) {
        objectHandle* radio = HpsdrRadio_create();
        HpsdrRadio_setipAddress(radio, hpsdrAddress);
        HpsdrRadio_setrxGain(radio, 0);
        failures += !hpsdrTone(radio);
    }
    if (hpsdr2Address) {
        objectHandle* radio = HpsdrNpRadio_create();
        HpsdrNpRadio_setipAddress(radio, hpsdr2Address);
        HpsdrNpRadio_setrxGain(radio, 0);
        failures += !hpsdrTone(radio);
    }

    agc_release(gain);
    Wireless_release(wireless);
    getUpdates();
    closeAudio();

    printf(failures == 0 ? "all good\n" : "%d checks failed\n", failures);
    return failures == 0 ? 0 : 1;
}
