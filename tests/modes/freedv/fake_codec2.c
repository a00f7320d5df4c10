/* A codec2 stand-in that lacks freedv_nin: a table over it must count as no library. */
#include <stddef.h>

struct freedv;
typedef struct { float real, imag; } COMP;

/* Each stub ignores its arguments and returns NULL, zero or nothing, because a table over this
   library is meant to be judged by the names it can look up, not by results. freedv_nin has to
   stay out: adding it would end the "lacking_nin" case of FreeDVWithoutLibrary. */
struct freedv* freedv_open(int mode) { (void)mode; return NULL; }
void freedv_close(struct freedv* f) { (void)f; }
void freedv_tx(struct freedv* f, short* o, short* i) { (void)f; (void)o; (void)i; }
void freedv_comptx(struct freedv* f, COMP* o, short* i) { (void)f; (void)o; (void)i; }
int freedv_comprx(struct freedv* f, short* o, COMP* i) { (void)f; (void)o; (void)i; return 0; }
int freedv_get_n_max_speech_samples(struct freedv* f) { (void)f; return 0; }
int freedv_get_n_max_modem_samples(struct freedv* f) { (void)f; return 0; }
int freedv_get_speech_sample_rate(struct freedv* f) { (void)f; return 0; }
int freedv_get_modem_sample_rate(struct freedv* f) { (void)f; return 0; }
int freedv_get_n_nom_modem_samples(struct freedv* f) { (void)f; return 0; }
int freedv_get_n_speech_samples(struct freedv* f) { (void)f; return 0; }
