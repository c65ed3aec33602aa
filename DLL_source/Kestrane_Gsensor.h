/* SPDX-License-Identifier: MIT */
/*
 * Kestrane_Gsensor: access to the ADXL345-type accelerometer at SMBus address
 * 0x1D behind the PIIX4/ICH SMBus host controller at I/O port 0xE000.
 *
 * The port-I/O driver (libinpoutx64.so; inpoutx64.dll on Windows) is loaded on
 * the first call that needs it and kept until Library_Release; any later call
 * loads it again on demand.
 *
 * Safe to call from several threads: the calls take turns, one transaction
 * and one capture call at a time.
 */
#ifndef KESTRANE_GSENSOR_H
#define KESTRANE_GSENSOR_H

#include <stdint.h>

#if defined(_WIN32)
#define KESTRANE_GSENSOR_API /* the module definition file lists the exports */
#elif defined(KESTRANE_GSENSOR_BUILDING)
#define KESTRANE_GSENSOR_API __attribute__((visibility("default")))
#else
#define KESTRANE_GSENSOR_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Result codes of every function that returns a status. */
enum {
  KESTRANE_OK = 1,             /* done; outputs stored */
  KESTRANE_NOT_BOUND = 0,      /* the port driver could not be loaded or is not open */
  KESTRANE_REFUSED = -1,       /* register refused by the access rule, or null output */
  KESTRANE_BUSY = -2,          /* controller still busy 1000 ms before the transaction */
  KESTRANE_TIMEOUT = -3,       /* transaction not finished within 5000 ms; it was killed */
  KESTRANE_BUS_ERROR = -4,     /* controller reported device error, collision or failure */
  KESTRANE_NO_BLOCK_READ = -5, /* a capture needs the I2C block read, which the controller lacks */
  KESTRANE_DISTURBED = -6      /* another program changed a running capture's settings; it was stopped */
};

/* Binds the port driver if it is not bound yet: 1 when bound, 0 otherwise. */
KESTRANE_GSENSOR_API int Library_Initial(void);

/* Unloads the port driver; the next call that needs it binds it again. */
KESTRANE_GSENSOR_API void Library_Release(void);

/* Stores 1 into *first and the version word 0 into *second; returns 0. */
KESTRANE_GSENSOR_API int Get_DLL_Version(int32_t* first, int32_t* second);

/* Acknowledges every controller status flag and sets POWER_CTL to measure (0x08). */
KESTRANE_GSENSOR_API int InitAccelerometer(void);

/* One register. Reads refuse 1-28; writes refuse 0-28 and the read-only
 * registers 43, 48, 50-55 and 57. *value is written only on KESTRANE_OK. */
KESTRANE_GSENSOR_API int G_Sensor_Read(uint8_t reg, uint8_t* value);
KESTRANE_GSENSOR_API int G_Sensor_Write(uint8_t reg, uint8_t value);

/* Raw signed axis counts from DATAX0/X1, DATAY0/Y1, DATAZ0/Z1 (one word read each). */
KESTRANE_GSENSOR_API int G_Sensor_X_Axis(int16_t* value);
KESTRANE_GSENSOR_API int G_Sensor_Y_Axis(int16_t* value);
KESTRANE_GSENSOR_API int G_Sensor_Z_Axis(int16_t* value);

/* Bits of Get_Host_Features: what the SMBus controller can do. */
enum {
  KESTRANE_HOST_I2C_BLOCK_READ = 1 /* the I2C block read: ICH5 and later, not PIIX4 */
};

/* The three raw counts of one sample. Where the controller has the I2C block
 * read, one read of the six data bytes, so X, Y and Z always belong to one
 * sample; elsewhere three word reads, between which the sensor may make a new
 * sample, so that a set can mix two. All three outputs are written on
 * KESTRANE_OK and none otherwise; a null output is refused (-1). */
KESTRANE_GSENSOR_API int G_Sensor_XYZ_Axes(int16_t* x, int16_t* y, int16_t* z);

/* Stores the KESTRANE_HOST_* bits of the controller into *features; returns 1,
 * or 0 when the port driver is not bound, -1 for a null output. The setting
 * KESTRANE_SMBUS_HOST=ich|piix4 decides it; without it, the port driver's own
 * answer where it gives one (ours does; the third-party inpoutx64 does not);
 * with neither, no bit: a protocol the controller may not have is never sent. */
KESTRANE_GSENSOR_API int Get_Host_Features(uint32_t* features);

/* Lossless capture through the sensor's FIFO. The sensor keeps its newest 32
 * samples in stream mode; G_Sensor_Capture_Read empties it, one I2C block read
 * per sample, and must be called before it fills: within 32 / rate seconds
 * (80 ms at 400 Hz). Samples it could not save are counted, and the index of
 * the next sample skips them; so are samples another reader of the data
 * registers took, and samples the rate promised that never came. One capture
 * at a time; Library_Release stops it. */
typedef struct G_Sensor_Sample {
  uint64_t n;      /* counted from the first sample; its time: G_Sensor_Capture_Clock */
  int16_t x, y, z; /* raw counts, right-justified */
  int16_t unused;
} G_Sensor_Sample;

/* Starts a capture at the output rate of BW_RATE code `rate` (0 to 15: 0.1 Hz
 * to 3200 Hz; 8 = 25 Hz, 12 = 400 Hz, 13 = 800 Hz), in the range `range_g`
 * (2, 4, 8 or 16) at 10 bits, or in full resolution. Saves every register it
 * changes, for G_Sensor_Capture_Stop. -1 for a bad argument or a capture that
 * runs already; KESTRANE_NO_BLOCK_READ where the controller lacks the I2C
 * block read; on a failed transaction the registers are put back. */
KESTRANE_GSENSOR_API int G_Sensor_Capture_Start(uint8_t rate, uint8_t range_g, int full_resolution);

/* Moves up to `max` captured samples into `samples`, oldest first, and stores
 * their number into *count (0 when none is waiting; the rest wait for the
 * next call). -1 for a null output or no capture running. A transaction that
 * fails stops the capture (its registers put back as far as the bus allows)
 * and returns its result; so does a change of the capture's rate, range,
 * FIFO mode or measurement by another program (KESTRANE_DISTURBED). */
KESTRANE_GSENSOR_API int G_Sensor_Capture_Read(G_Sensor_Sample* samples, uint32_t max, uint32_t* count);

/* What the samples of the running capture are, so that a reader needs no
 * formula of the sensor's: the nominal rate they were made at (the part's
 * own, as measured: G_Sensor_Capture_Clock), the acceleration of one count in g, and the
 * capture's count of samples lost so far and the FIFO's highest fill, as
 * G_Sensor_Capture_Status gives them. `waiting`: the samples the FIFO was
 * last seen to hold that are not moved yet; the next call moves them without
 * counting the FIFO again, so a reader that takes a few at a time (leaving
 * the bus to others between) costs the bus no more than one that takes all;
 * a call with `max` 0 only counts it. 0 when the FIFO is, as far as is
 * known, empty, and through the daemon. */
typedef struct G_Sensor_Capture_Info {
  double rate_hz;
  double g_per_count;
  uint64_t lost;
  uint32_t highest_fill;
  uint32_t waiting;
} G_Sensor_Capture_Info;

/* G_Sensor_Capture_Read, and what its samples are: a batch that carries its
 * own scale and rate. *info is written whenever the samples are. */
KESTRANE_GSENSOR_API int G_Sensor_Capture_Read_Batch(G_Sensor_Sample* samples, uint32_t max, uint32_t* count,
                                                     G_Sensor_Capture_Info* info);

/* Where the running capture's samples fall in time, as measured. A part's
 * clock runs off its nominal rate (2-4 % is common), so the engine fits the
 * sample index against the host's clock at each count of the FIFO, and the fit
 * tightens as the capture runs: sample m was made at
 *   monotonic_s + (m - n) / rate_hz   on the host's monotonic clock
 *     (CLOCK_MONOTONIC; QueryPerformanceCounter on Windows), and at
 *   utc_s + (m - n) / rate_hz          in seconds since 1970 UTC,
 * with the wall clock read once, when the capture started, so that a step of
 * the system clock bends none of its times. n is the newest sample counted,
 * where the fit is best; ask again after each read for the latest fit.
 * -1 for a null output or no capture running. */
typedef struct G_Sensor_Sample_Clock {
  uint64_t n;
  double monotonic_s;
  double utc_s;
  double rate_hz;         /* the part's rate as measured */
  double nominal_rate_hz; /* the rate its BW_RATE code names */
} G_Sensor_Sample_Clock;

KESTRANE_GSENSOR_API int G_Sensor_Capture_Clock(G_Sensor_Sample_Clock* clock);

/* Samples lost since the start (the FIFO overran: counted from the time that
 * passed by the sensor's clock as measured, to within one sample), and the most entries the FIFO held at a
 * read. */
KESTRANE_GSENSOR_API int G_Sensor_Capture_Status(uint64_t* lost, uint32_t* highest_fill);

/* Stops the capture and puts back every register it changed, measurement
 * last; every one is tried, and the first failure is returned. */
KESTRANE_GSENSOR_API int G_Sensor_Capture_Stop(void);

/* How this process reaches the sensor. Through the user's kestrane-gsensord,
 * the daemon that owns the sensor, found at binding or started for this
 * process where none runs, every call goes, so that
 * programs side by side take no samples or events from each other: each gets
 * every sample of its capture and its own copy of the latched events, and a
 * write that would change another program's running capture or event
 * settings is refused as busy (-2). KESTRANE_DAEMON=off makes this process go
 * direct; KESTRANE_DAEMON=no-start starts no daemon; KESTRANE_DAEMON=PATH
 * names the daemon's socket. Binds first, as
 * Library_Initial does, and stores the route either way: 1 when bound, 0 when
 * not, -1 for a null output. */
typedef struct G_Sensor_Route {
  int32_t through_daemon; /* 1 when every call goes through the daemon */
  int32_t daemon_pid;
  char why[256];          /* which way, and why: for `kestrane-gsensor info` */
  char last_refusal[256]; /* who held what the last busy result was about; "" when none */
} G_Sensor_Route;

KESTRANE_GSENSOR_API int Get_Sensor_Route(G_Sensor_Route* route);

/* The route as a value, for a program that acts on it (`why` is for people): */
#define KESTRANE_ROUTE_DIRECT 0    /* direct, as the settings ask: KESTRANE_DAEMON=off, a sensor of its own */
#define KESTRANE_ROUTE_NO_DAEMON 1 /* direct: no daemon serves the sensor selected, and none was started */
#define KESTRANE_ROUTE_REFUSED 2   /* a daemon refused it, did not answer or went away: not bound */
#define KESTRANE_ROUTE_DAEMON 3    /* through a daemon found running, or the one KESTRANE_DAEMON names */
#define KESTRANE_ROUTE_DAEMON_STARTED 4 /* through a daemon this process started */

/* Binds first, as Get_Sensor_Route does, and stores the route's value into
 * *state: 1 when bound, 0 when not, -1 for a null output. */
KESTRANE_GSENSOR_API int Get_Sensor_Route_State(int32_t* state);

/* A shock in the field's terms, from `samples` rows of x, y, z in g (as the
 * part read them, gravity in) made at `rate_hz`, `full_scale_g` the range's
 * end (a sample there may stand for more): each axis's baseline (its median)
 * off, the pulse of the strongest, and a free fall that ended just before it.
 * Touches no sensor and needs no binding. 1 with *shock written; -1 for a null
 * pointer, a rate not above 0, or fewer than three samples. */
typedef struct G_Sensor_Shock {
  int32_t axis;       /* 0, 1, 2: x, y, z */
  int32_t clipped;    /* 1: it reached full_scale_g, and the figures are a lower bound */
  double peak_g;      /* signed, refined between samples */
  double peak_s;      /* from the first sample */
  double delta_v_m_s; /* the velocity change across the pulse */
  double duration_s;  /* above a tenth of the peak */
  double half_sine_g; /* the half-sine of the same peak and delta-V */
  double half_sine_s;
  double fall_s;        /* the free fall before it; 0 without one */
  double drop_height_m; /* the height it fell from, g t^2 / 2; 0 without a fall */
} G_Sensor_Shock;

KESTRANE_GSENSOR_API int G_Sensor_Shock_Summary(const double* xyz_g, uint32_t samples, double rate_hz,
                                                double full_scale_g, G_Sensor_Shock* shock);

/* The shock response spectrum and the pseudo-velocity shock spectrum of
 * `axis` (0, 1, 2; -1: the strongest) of the same rows as
 * G_Sensor_Shock_Summary takes, its baseline off, with `damping` (0.05 is the
 * field's): oscillators 12 to the octave from 2 Hz to a quarter of the rate
 * (trustworthy to a tenth of it), the most positive and most negative
 * response of each. The first `max` of its points go into `points` and their
 * whole number into *count (more than `max`: call again with room for all).
 * 1 when written; -1 for a null pointer, a rate not above 0, another axis, a
 * damping outside (0, 1), or fewer than three samples. */
typedef struct G_Sensor_Srs_Point {
  double frequency_hz;
  double srs_pos_g;
  double srs_neg_g;    /* as a magnitude */
  double pvss_pos_m_s; /* the natural angular frequency times the displacement relative to the base */
  double pvss_neg_m_s;
} G_Sensor_Srs_Point;

KESTRANE_GSENSOR_API int G_Sensor_Shock_Spectrum(const double* xyz_g, uint32_t samples, double rate_hz,
                                                 int32_t axis, double damping, G_Sensor_Srs_Point* points,
                                                 uint32_t max, uint32_t* count);

#ifdef __cplusplus
}
#endif

#endif /* KESTRANE_GSENSOR_H */
