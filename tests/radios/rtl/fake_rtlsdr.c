/* A stand-in for librtlsdr 0.6.0 under its soname, for the engine's load by
 * name: the 37 entries (the bias-tee ones left out when FAKE_WITHOUT_BIAS_TEE),
 * the tuners' gain lists and the rate rule of Debian's library, and its async
 * read: buffers of unsigned I, Q bytes to the callback on the thread that
 * called rtlsdr_read_async, ended by rtlsdr_cancel_async, whose cancel before
 * the read has begun is refused (-2) and lost. */
#define _GNU_SOURCE
#include <errno.h>
#include <math.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <rtl-sdr.h>

#include "fake_rtlsdr_control.h"

/* The handle holds only an index. All state is in control.dongles, so a handle used after its
   close still points at valid memory, and dongleOf can count the call as misuse instead of
   crashing. */
struct rtlsdr_dev {
    int index;
};

/* The lock is initialised statically because the constructor below already takes it, through the
   reset, while the library is being loaded. */
static struct fake_rtl_control control = {.lock = PTHREAD_MUTEX_INITIALIZER};
static struct rtlsdr_dev handles[FAKE_RTL_DONGLES];

/* Steps in tenths of a dB, ascending. The two lists hold 14 and 29 entries, counts that setDongle
   repeats as literals: change them together. */
static const int e4000Gains[] = {-10, 15, 40, 65, 90, 115, 140, 165, 190, 215, 240, 290, 340, 420};
static const int r820tGains[] = {0,   9,   14,  27,  37,  77,  87,  125, 144, 157, 166, 197, 207, 229, 254,
                                 280, 297, 328, 338, 364, 372, 386, 402, 421, 434, 439, 445, 480, 496};

/* The caller holds the lock. Once the journal is full further lines are dropped, and a line is cut
   to FAKE_RTL_LINE - 1 characters. */
static void journal(const char* format, ...)
{
    if (control.journalCount >= FAKE_RTL_JOURNAL) return;
    va_list args;
    va_start(args, format);
    vsnprintf(control.journal[control.journalCount++], FAKE_RTL_LINE, format, args);
    va_end(args);
}

/* Clears the whole slot, with its open and reading flags and its buffer count. A tuner other than
   the E4000 gets the R820T's list. The caller holds the lock. */
static void setDongle(int i, const char* serial, int readable, int tuner)
{
    struct fake_rtl_dongle* d = &control.dongles[i];
    memset(d, 0, sizeof *d);
    snprintf(d->serial, sizeof d->serial, "%s", serial);
    d->readable = readable;
    d->tuner = tuner;
    const int* gains = tuner == RTLSDR_TUNER_E4000 ? e4000Gains : r820tGains;
    d->gainCount = tuner == RTLSDR_TUNER_E4000 ? 14 : 29;
    memcpy(d->gains, gains, sizeof(int) * (size_t)d->gainCount);
}

/* Exported so that tests can find it with dlsym. It wipes the open and reading flags of the
   dongles it sets up, so it belongs between tests, when no read is running. */
__attribute__((visibility("default"))) void fake_rtlsdr_reset(void)
{
    pthread_mutex_lock(&control.lock);
    control.dongleCount = 3;
    setDongle(0, "A", 1, RTLSDR_TUNER_E4000);
    setDongle(1, "B", 1, RTLSDR_TUNER_R820T);
    setDongle(2, "busy", 0, RTLSDR_TUNER_R820T);
    control.paced = 1;
    control.loseAfter = -1;
    control.readStartDelayUs = 0;
    control.patternLength = 0;
    /* 128 + 127 = 255 and 128 - 127 = 1, so the tone uses nearly the full byte range without
       wrapping. */
    control.toneAmplitude = 127.0;
    /* One turn in 16 samples, which is 32 bytes of I, Q. */
    control.toneCycles = 1.0 / 16.0;
    control.misuse = 0;
    control.journalCount = 0;
    pthread_mutex_unlock(&control.lock);
}

/* Runs as the library is loaded, so the engine finds dongles even if no test has called the reset.
   The handles get their indices here only, since the reset leaves them alone. */
__attribute__((constructor)) static void start(void)
{
    for (int i = 0; i < FAKE_RTL_DONGLES; ++i) handles[i].index = i;
    fake_rtlsdr_reset();
}

/* Returns the block without locking it. The caller takes control.lock around each access, as the
   entries here do. */
__attribute__((visibility("default"))) struct fake_rtl_control* fake_rtlsdr_control(void) { return &control; }

/* The dongle behind an open handle, or null (and a misuse noted). Under the lock. */
static struct fake_rtl_dongle* dongleOf(rtlsdr_dev_t* dev, const char* call)
{
    /* The index is compared with the current count, so lowering dongleCount in a test also turns
       the handles of the removed dongles bad. */
    if (dev == NULL || dev->index < 0 || dev->index >= control.dongleCount) {
        ++control.misuse;
        journal("%s bad handle", call);
        return NULL;
    }
    struct fake_rtl_dongle* d = &control.dongles[dev->index];
    if (!d->open) {
        ++control.misuse;
        journal("%s after close %s", call, d->serial);
        return NULL;
    }
    return d;
}

/* Journals the call as "name serial value", for example "set_agc_mode B 1", and stores nothing.
   Getters built on it therefore answer 0 for an open handle whatever was set before, and -1 for a
   bad one. */
static int setValue(rtlsdr_dev_t* dev, const char* call, int value)
{
    pthread_mutex_lock(&control.lock);
    struct fake_rtl_dongle* d = dongleOf(dev, call);
    if (d != NULL) journal("%s %s %d", call, d->serial, value);
    pthread_mutex_unlock(&control.lock);
    return d != NULL ? 0 : -1;
}

/* Takes the lock, which is not recursive, so code that already holds it reads dongleCount
   directly. */
uint32_t rtlsdr_get_device_count(void)
{
    pthread_mutex_lock(&control.lock);
    const uint32_t n = (uint32_t)control.dongleCount;
    pthread_mutex_unlock(&control.lock);
    return n;
}

const char* rtlsdr_get_device_name(uint32_t index) { return index < rtlsdr_get_device_count() ? "Fake RTL2832U" : ""; }

/* An index out of range or an unreadable dongle gives -1 and leaves the strings untouched. Each
   string is optional, but one that is passed must have room for 256 bytes. */
int rtlsdr_get_device_usb_strings(uint32_t index, char* manufact, char* product, char* serial)
{
    pthread_mutex_lock(&control.lock);
    int r = -1;
    if (index < (uint32_t)control.dongleCount && control.dongles[index].readable) {
        if (manufact) snprintf(manufact, 256, "Fake");
        if (product) snprintf(product, 256, "RTL2838UHIDIR");
        if (serial) snprintf(serial, 256, "%s", control.dongles[index].serial);
        r = 0;
    }
    pthread_mutex_unlock(&control.lock);
    return r;
}

/* Answers -1 for a null serial, -2 when there are no dongles and -3 when none matches. Unreadable
   dongles are skipped, so asking for "busy" gives -3; of two equal serials the lower index wins. */
int rtlsdr_get_index_by_serial(const char* serial)
{
    if (serial == NULL) return -1;
    pthread_mutex_lock(&control.lock);
    int r = control.dongleCount == 0 ? -2 : -3;
    for (int i = 0; i < control.dongleCount; ++i)
        if (control.dongles[i].readable && strcmp(control.dongles[i].serial, serial) == 0) {
            r = i;
            break;
        }
    pthread_mutex_unlock(&control.lock);
    return r;
}

int rtlsdr_open(rtlsdr_dev_t** dev, uint32_t index)
{
    pthread_mutex_lock(&control.lock);
    int r = -1;
    if (index < (uint32_t)control.dongleCount) {
        struct fake_rtl_dongle* d = &control.dongles[index];
        if (d->open) {
            r = -6; /* LIBUSB_ERROR_BUSY: one handle per dongle */
            journal("open busy %s", d->serial);
        } else {
            /* The rate returns to 0, so a read before set_sample_rate is paced at 1 ms a buffer.
               buffersSent is kept: it counts across opens until the reset, and tests compare it
               with an earlier value. */
            d->open = 1;
            d->rate = 0;
            d->reading = 0;
            d->cancel = 0;
            *dev = &handles[index];
            r = 0;
            journal("open %s", d->serial);
        }
    }
    pthread_mutex_unlock(&control.lock);
    return r;
}

int rtlsdr_close(rtlsdr_dev_t* dev)
{
    pthread_mutex_lock(&control.lock);
    struct fake_rtl_dongle* d = dongleOf(dev, "close");
    if (d != NULL) {
        /* The close goes through even while a read runs, but is counted as misuse. A second close
           is caught by dongleOf and answers -1. */
        if (d->reading) {
            ++control.misuse;
            journal("close while reading %s", d->serial);
        }
        d->open = 0;
        journal("close %s", d->serial);
    }
    pthread_mutex_unlock(&control.lock);
    return d != NULL ? 0 : -1;
}

int rtlsdr_set_xtal_freq(rtlsdr_dev_t* dev, uint32_t rtl_freq, uint32_t tuner_freq)
{
    (void)tuner_freq;
    return setValue(dev, "set_xtal_freq", (int)rtl_freq);
}

int rtlsdr_get_xtal_freq(rtlsdr_dev_t* dev, uint32_t* rtl_freq, uint32_t* tuner_freq)
{
    if (rtl_freq) *rtl_freq = 28800000;
    if (tuner_freq) *tuner_freq = 28800000;
    return setValue(dev, "get_xtal_freq", 0);
}

int rtlsdr_get_usb_strings(rtlsdr_dev_t* dev, char* manufact, char* product, char* serial)
{
    return dev != NULL ? rtlsdr_get_device_usb_strings((uint32_t)dev->index, manufact, product, serial) : -1;
}

/* With an open handle both EEPROM calls answer -3, the library's code for no EEPROM found. A bad
   handle gives -1. */
int rtlsdr_write_eeprom(rtlsdr_dev_t* dev, uint8_t* data, uint8_t offset, uint16_t len)
{
    (void)data;
    (void)offset;
    (void)len;
    return setValue(dev, "write_eeprom", 0) == 0 ? -3 : -1;
}

int rtlsdr_read_eeprom(rtlsdr_dev_t* dev, uint8_t* data, uint8_t offset, uint16_t len)
{
    (void)data;
    (void)offset;
    (void)len;
    return setValue(dev, "read_eeprom", 0) == 0 ? -3 : -1;
}

int rtlsdr_set_center_freq(rtlsdr_dev_t* dev, uint32_t freq)
{
    pthread_mutex_lock(&control.lock);
    struct fake_rtl_dongle* d = dongleOf(dev, "set_center_freq");
    if (d != NULL) {
        d->frequency = freq;
        journal("set_center_freq %s %u", d->serial, freq);
    }
    pthread_mutex_unlock(&control.lock);
    return d != NULL ? 0 : -1;
}

uint32_t rtlsdr_get_center_freq(rtlsdr_dev_t* dev)
{
    pthread_mutex_lock(&control.lock);
    struct fake_rtl_dongle* d = dongleOf(dev, "get_center_freq");
    const uint32_t f = d != NULL ? d->frequency : 0;
    pthread_mutex_unlock(&control.lock);
    return f;
}

int rtlsdr_set_freq_correction(rtlsdr_dev_t* dev, int ppm) { return setValue(dev, "set_freq_correction", ppm); }
int rtlsdr_get_freq_correction(rtlsdr_dev_t* dev) { return setValue(dev, "get_freq_correction", 0); }

enum rtlsdr_tuner rtlsdr_get_tuner_type(rtlsdr_dev_t* dev)
{
    pthread_mutex_lock(&control.lock);
    struct fake_rtl_dongle* d = dongleOf(dev, "get_tuner_type");
    const int t = d != NULL ? d->tuner : RTLSDR_TUNER_UNKNOWN;
    pthread_mutex_unlock(&control.lock);
    return (enum rtlsdr_tuner)t;
}

/* A null gains asks for the count alone, so a caller can size its array first and call again. */
int rtlsdr_get_tuner_gains(rtlsdr_dev_t* dev, int* gains)
{
    pthread_mutex_lock(&control.lock);
    struct fake_rtl_dongle* d = dongleOf(dev, "get_tuner_gains");
    int n = 0;
    if (d != NULL) {
        n = d->gainCount;
        if (gains != NULL) memcpy(gains, d->gains, sizeof(int) * (size_t)n);
    }
    pthread_mutex_unlock(&control.lock);
    return d != NULL ? n : -1;
}

int rtlsdr_set_tuner_gain(rtlsdr_dev_t* dev, int gain) { return setValue(dev, "set_tuner_gain", gain); }
int rtlsdr_set_tuner_bandwidth(rtlsdr_dev_t* dev, uint32_t bw) { return setValue(dev, "set_tuner_bandwidth", (int)bw); }
int rtlsdr_get_tuner_gain(rtlsdr_dev_t* dev) { return setValue(dev, "get_tuner_gain", 0); }

/* The call is journaled before the stage is checked, so refused calls show in the journal too. */
int rtlsdr_set_tuner_if_gain(rtlsdr_dev_t* dev, int stage, int gain)
{
    pthread_mutex_lock(&control.lock);
    struct fake_rtl_dongle* d = dongleOf(dev, "set_tuner_if_gain");
    int r = -1;
    if (d != NULL) {
        journal("set_tuner_if_gain %s %d %d", d->serial, stage, gain);
        /* The E4000 driver knows stages 1 to 6 only. */
        r = d->tuner == RTLSDR_TUNER_E4000 && stage >= 1 && stage <= 6 ? 0 : -EINVAL;
    }
    pthread_mutex_unlock(&control.lock);
    return r;
}

int rtlsdr_set_tuner_gain_mode(rtlsdr_dev_t* dev, int manual) { return setValue(dev, "set_tuner_gain_mode", manual); }

int rtlsdr_set_sample_rate(rtlsdr_dev_t* dev, uint32_t rate)
{
    pthread_mutex_lock(&control.lock);
    struct fake_rtl_dongle* d = dongleOf(dev, "set_sample_rate");
    int r = -1;
    if (d != NULL) {
        journal("set_sample_rate %s %u", d->serial, rate);
        /* Accepts 225001 to 300000 and 900001 to 3200000. So 300000 passes, while 900000 is
           refused and leaves the earlier rate in force; the journal shows both. */
        if ((rate <= 225000) || (rate > 3200000) || ((rate > 300000) && (rate <= 900000))) {
            r = -EINVAL;
        } else {
            d->rate = rate;
            r = 0;
        }
    }
    pthread_mutex_unlock(&control.lock);
    return r;
}

uint32_t rtlsdr_get_sample_rate(rtlsdr_dev_t* dev)
{
    pthread_mutex_lock(&control.lock);
    struct fake_rtl_dongle* d = dongleOf(dev, "get_sample_rate");
    const uint32_t r = d != NULL ? d->rate : 0;
    pthread_mutex_unlock(&control.lock);
    return r;
}

int rtlsdr_set_testmode(rtlsdr_dev_t* dev, int on) { return setValue(dev, "set_testmode", on); }
int rtlsdr_set_agc_mode(rtlsdr_dev_t* dev, int on) { return setValue(dev, "set_agc_mode", on); }
int rtlsdr_set_direct_sampling(rtlsdr_dev_t* dev, int on) { return setValue(dev, "set_direct_sampling", on); }
int rtlsdr_get_direct_sampling(rtlsdr_dev_t* dev) { return setValue(dev, "get_direct_sampling", 0); }
int rtlsdr_set_offset_tuning(rtlsdr_dev_t* dev, int on) { return setValue(dev, "set_offset_tuning", on); }
int rtlsdr_get_offset_tuning(rtlsdr_dev_t* dev) { return setValue(dev, "get_offset_tuning", 0); }
int rtlsdr_reset_buffer(rtlsdr_dev_t* dev) { return setValue(dev, "reset_buffer", 0); }

/* Succeeds on an open handle but delivers no bytes. Samples come from the async read alone. */
int rtlsdr_read_sync(rtlsdr_dev_t* dev, void* buf, int len, int* n_read)
{
    (void)buf;
    if (n_read) *n_read = 0;
    return setValue(dev, "read_sync", len);
}

/* The caller holds the lock, since the pattern and tone settings may be changed by a test during a
   read. A pattern starts again at its first byte in each buffer, while the tone's phase carries
   over, so the tone runs on without a jump between buffers. */
static void fillBuffer(unsigned char* buffer, uint32_t length, uint64_t* phase)
{
    if (control.patternLength > 0) {
        for (uint32_t k = 0; k < length; ++k) buffer[k] = control.pattern[k % (uint32_t)control.patternLength];
        return;
    }
    for (uint32_t k = 0; k + 1 < length; k += 2, ++*phase) {
        /* With the reset's settings phase 0 gives I = 255, Q = 128, and phase 4, a quarter turn,
           gives I = 128, Q = 255. */
        const double w = 2.0 * M_PI * control.toneCycles * (double)*phase;
        buffer[k] = (unsigned char)lrint(128.0 + control.toneAmplitude * cos(w));
        buffer[k + 1] = (unsigned char)lrint(128.0 + control.toneAmplitude * sin(w));
    }
}

static void sleepMicroseconds(long us)
{
    /* Split because nanosleep refuses a nanosecond part of a whole second or more: 1500000 us
       becomes 1 s and 500000000 ns. */
    struct timespec t = {us / 1000000, (us % 1000000) * 1000};
    nanosleep(&t, NULL);
}

/* Blocks its caller until the read is cancelled (0) or the dongle is lost (-5). The lock is
   dropped for the start delay, the callback and the pacing sleep, so other threads can retune or
   cancel meanwhile. buf_num is only journaled. */
int rtlsdr_read_async(rtlsdr_dev_t* dev, rtlsdr_read_async_cb_t cb, void* ctx, uint32_t buf_num, uint32_t buf_len)
{
    pthread_mutex_lock(&control.lock);
    struct fake_rtl_dongle* d = dongleOf(dev, "read_async");
    if (d == NULL || d->reading) {
        pthread_mutex_unlock(&control.lock);
        return d == NULL ? -1 : -2;
    }
    journal("read_async %s %u %u", d->serial, buf_num, buf_len);
    const long startDelay = control.readStartDelayUs;
    pthread_mutex_unlock(&control.lock);
    /* Until reading is set below, a cancel answers -2 and leaves no trace in the flags. Whoever
       stops a read this early has to cancel again once it is under way. */
    if (startDelay > 0) sleepMicroseconds(startDelay);
    pthread_mutex_lock(&control.lock);
    d->reading = 1;
    d->cancel = 0;
    pthread_mutex_unlock(&control.lock);

    /* The library's default length, 262144 bytes. */
    if (buf_len == 0) buf_len = 16 * 32 * 512;
    unsigned char* buffer = malloc(buf_len);
    uint64_t phase = 0;
    int result = 0;
    for (;;) {
        pthread_mutex_lock(&control.lock);
        const int cancelled = d->cancel;
        /* Counts buffers since the reset, not since this read began. With loseAfter 3 the fourth
           turn ends the read, and with 0 no buffer is delivered at all. */
        const int lost = control.loseAfter >= 0 && d->buffersSent >= (uint64_t)control.loseAfter;
        const int paced = control.paced;
        const uint32_t rate = d->rate;
        if (!cancelled && !lost) {
            fillBuffer(buffer, buf_len, &phase);
            /* Counted before the callback runs, so a test that sees the new count cannot assume
               the engine has handled that buffer yet. */
            ++d->buffersSent;
        }
        pthread_mutex_unlock(&control.lock);
        if (cancelled) break;
        if (lost) {
            result = -5; /* LIBUSB_ERROR_NOT_FOUND: the dongle went away */
            break;
        }
        /* Called without the lock, so the callback may itself call entries that take it,
           rtlsdr_cancel_async included. */
        cb(buffer, buf_len, ctx);
        /* Two bytes make a sample: 262144 bytes are 131072 samples, which at 3200000 a second last
           40960 us. The product is taken in 64 bits because 131072 x 1000000 does not fit in 32. A
           cancel during the sleep is seen only after it. */
        if (paced) sleepMicroseconds(rate > 0 ? (long)((uint64_t)buf_len / 2 * 1000000 / rate) : 1000);
    }
    free(buffer);
    pthread_mutex_lock(&control.lock);
    /* Cleared after the last callback has returned, so a close that waits for the read to end is
       not counted as misuse. */
    d->reading = 0;
    journal(result == 0 ? "read_async ended %s" : "read_async lost %s", d->serial);
    pthread_mutex_unlock(&control.lock);
    return result;
}

int rtlsdr_wait_async(rtlsdr_dev_t* dev, rtlsdr_read_async_cb_t cb, void* ctx)
{
    return rtlsdr_read_async(dev, cb, ctx, 0, 0);
}

int rtlsdr_cancel_async(rtlsdr_dev_t* dev)
{
    pthread_mutex_lock(&control.lock);
    struct fake_rtl_dongle* d = dongleOf(dev, "cancel_async");
    int r = -1;
    if (d != NULL) {
        if (d->reading) {
            /* Only raises a flag and returns at once. The read may still be in its callback or
               asleep, so the caller must wait for rtlsdr_read_async to return before it closes the
               handle. */
            d->cancel = 1;
            r = 0;
            journal("cancel_async %s", d->serial);
        } else {
            r = -2;
            journal("cancel_async lost %s", d->serial);
        }
    }
    pthread_mutex_unlock(&control.lock);
    return r;
}

#ifndef FAKE_WITHOUT_BIAS_TEE
/* In the build without these two entries the symbols are absent, so a lookup by name fails for
   them while the others still resolve. */
int rtlsdr_set_bias_tee(rtlsdr_dev_t* dev, int on) { return setValue(dev, "set_bias_tee", on); }

int rtlsdr_set_bias_tee_gpio(rtlsdr_dev_t* dev, int gpio, int on)
{
    (void)gpio;
    return setValue(dev, "set_bias_tee_gpio", on);
}
#endif
