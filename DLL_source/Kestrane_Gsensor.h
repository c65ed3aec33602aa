/* SPDX-License-Identifier: MIT */
/*
 * Kestrane_Gsensor: access to the ADXL345-type accelerometer at SMBus address
 * 0x1D behind the PIIX4/ICH SMBus host controller at I/O port 0xE000.
 *
 * The port-I/O driver (libinpoutx64.so; inpoutx64.dll on Windows) is loaded on
 * the first call that needs it and kept until Library_Release; any later call
 * loads it again on demand.
 *
 * Not thread-safe: call from one thread at a time.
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
  KESTRANE_OK = 1,        /* done; outputs stored */
  KESTRANE_NOT_BOUND = 0, /* the port driver could not be loaded or is not open */
  KESTRANE_REFUSED = -1,  /* register refused by the access rule, or null output */
  KESTRANE_BUSY = -2,     /* controller still busy 1000 ms before the transaction */
  KESTRANE_TIMEOUT = -3,  /* transaction not finished within 5000 ms; it was killed */
  KESTRANE_BUS_ERROR = -4 /* controller reported device error, collision or failure */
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

#ifdef __cplusplus
}
#endif

#endif /* KESTRANE_GSENSOR_H */
