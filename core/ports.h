// The serial ports' modem lines and the bit operations through which every
// register bit is read or changed.
//
// A port's modem control register (bit 0 DTR, bit 1 RTS) lies at its base
// address + 4, its modem status register (bit 4 CTS, 5 DSR, 6 RI, 7 DCD) at
// base + 6; so the control register is the status register's address − 2.
#pragma once

#include <cstdint>

bool TestBit(int32_t value, uint8_t bit);
int32_t SetBit(int32_t value, uint8_t bit);
int32_t ClearBit(int32_t value, uint8_t bit);

// Number of serial ports the machine has, and the base address of COMn.
uint8_t ComPortCount();
uint16_t ComPortBase(uint8_t n);

// Fills msrPort[1..4] and mcrPort[1..4] for the ports there are; the others
// stay 0.
void FindPorts();

// Read-modify-write of one bit of the modem control register at address.
// An address of 0 (a port the machine lacks) touches nothing.
void SetControlBit(uint16_t address, uint8_t bit);
void ClearControlBit(uint16_t address, uint8_t bit);
