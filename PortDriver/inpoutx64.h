/* SPDX-License-Identifier: MIT */
/*
 * libinpoutx64.so: the port-I/O driver that Kestrane_Gsensor loads at run time.
 * KESTRANE_PORT_DRIVER picks the backend at the first call after a load:
 * unset or "sim" (simulated controller and sensor), "ioport", "i2c-dev:/dev/i2c-N".
 * Built for Windows as inpoutx64.dll, it has the simulated backend only.
 */
#ifndef KESTRANE_INPOUTX64_H
#define KESTRANE_INPOUTX64_H

#include <stdint.h>

#if defined(_WIN32)
#define INPOUT_API /* the module definition file lists the exports */
#elif defined(KESTRANE_INPOUT_BUILDING)
#define INPOUT_API __attribute__((visibility("default")))
#else
#define INPOUT_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Writes the low byte of value to an I/O port. */
INPOUT_API void Out32(uint16_t port, uint16_t value);
/* The byte read from an I/O port, zero-extended; 0xFF when the driver is not open. */
INPOUT_API uint16_t Inp32(uint16_t port);
/* Nonzero when the backend opened and port access works. */
INPOUT_API int IsInpOutDriverOpen(void);
/* 1 on a 64-bit build. */
INPOUT_API int IsXP64Bit(void);

/* Ours alone (a third-party inpoutx64 lacks it): what the SMBus controller
 * behind the backend can do, as KESTRANE_HOST_* bits of Kestrane_Gsensor.h,
 * with a few words on why the backend says so ("simulated ICH") copied into
 * why (cut to why_size, always terminated; why may be null). Returns 1 when
 * the backend can tell, else 0 (and stores nothing). */
INPOUT_API int KestraneHostFeatures(uint32_t* features, char* why, uint32_t why_size);
/* Ours alone: why the backend did not open, the line the driver wrote on
 * standard error ("sim: KESTRANE_SIM_ODR_ERROR '7' is not a percentage ..."),
 * copied into why as above. Returns 1 when it did not open, 0 when it did. */
INPOUT_API int KestraneOpenFailure(char* why, uint32_t why_size);

#ifdef __cplusplus
}
#endif

#endif /* KESTRANE_INPOUTX64_H */
