/* SPDX-License-Identifier: MIT */
/* A program outside the project, built against the installed library. */
#include <Kestrane_Gsensor.h>
#include <stdio.h>

int main(void) {
  uint8_t devid = 0;
  if (Library_Initial() != KESTRANE_OK || G_Sensor_Read(0, &devid) != KESTRANE_OK) return 1;
  printf("DEVID 0x%02X\n", devid);
  Library_Release();
  return devid == 0xE5 ? 0 : 1;
}
