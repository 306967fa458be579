// The built-in driver: ports 1-4, each a Linux serial device (DEVICEn, or
// /dev/ttyS0-3), with a receive and a transmit ring.
//
// Principles of operation
// - The rings, their discipline and the work of the interrupt handler live
//   where the line is served (host/uart_rings.h): the host wait moves the
//   device's bytes into the receive ring and the transmit ring out. The
//   operations here take from and store into the same rings, and ask the
//   host for the service and the waits; the hand-over is the host's
//   (host_uart_hand_over), which the selection layer calls straight.
// - Open: the device is prepared by host_serial_open (raw 8N1, HUPCL cleared,
//   DTR and RTS raised). Close restores its settings but keeps HUPCL cleared,
//   so DTR stays up and the caller stays on the line.
// - An operation asked 1024 times without the port being serviced services
//   it: a door that neither sends nor waits still sees input and hang-ups.
//
// Operations: uart_driver_init uart_open uart_set_line uart_read_byte
// uart_write_byte uart_write_run uart_receive uart_output_free
// uart_make_room uart_input_free uart_purge uart_drain uart_carrier
// uart_tx_held uart_tx_busy uart_close uart_close_all uart_interrupt;
// uart_divisor and uart_line_control are the computations of uart_set_line.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "host/uart_rings.h"

// Ports 1-4 are entries 0-3 (the record the host serves).
inline std::array<UartPort, 4>& uart_ports() { return host_uart_ports(); }

void uart_driver_init();
bool uart_open(std::uint8_t port, std::uint16_t in_size, std::uint16_t out_size);
void uart_set_line(std::uint8_t port, std::int32_t rate, std::uint8_t data_bits, char parity,
                   std::uint8_t stop_bits);
std::uint8_t uart_read_byte(std::uint8_t port);
// The bytes the receive ring holds, up to size, taken in order; none: 0, or
// one NUL when the line is gone (as a hung-up line reads as ready).
std::size_t uart_receive(std::uint8_t port, std::uint8_t* bytes, std::size_t size);
void uart_write_byte(std::uint8_t port, std::uint8_t byte);
// Queues as many of the bytes as the ring has room for (waiting for room
// first when it is full); returns how many it took.
std::size_t uart_write_run(std::uint8_t port, const std::uint8_t* bytes, std::size_t count);
// Room in the transmit ring.
std::size_t uart_output_free(std::uint8_t port);
// Services the port, then waits while the transmit ring is still full.
void uart_make_room(std::uint8_t port);
std::uint16_t uart_input_free(std::uint8_t port);
void uart_purge(std::uint8_t port, char selector);
void uart_drain(std::uint8_t port);
bool uart_carrier(std::uint8_t port);
bool uart_tx_held(std::uint8_t port);
bool uart_tx_busy(std::uint8_t port);
void uart_close(std::uint8_t port);
void uart_close_all();
void uart_interrupt();

// 115200 / rate, halves rounded up, the rate clamped to 300..115200.
std::uint16_t uart_divisor(std::int32_t rate);
// Parity code + stop code + data code of the line-control register.
std::uint8_t uart_line_control(std::uint8_t data_bits, char parity, std::uint8_t stop_bits);

// Blocks until the port's line can change (room, input, hang-up) or ms pass.
void uart_wait(std::uint8_t port, int ms);
