// The built-in driver: ports 1-4, each a Linux serial device (DEVICEn, or
// /dev/ttyS0-3), with a receive and a transmit ring.
//
// Principles of operation
// - Rings keep the PC driver's discipline: storing advances the write index
//   (wrapping at the size) and then stores; taking advances the read index
//   and then takes; equal indices are empty or full as the flags say, so a
//   ring holds its whole size. A byte that finds the receive ring full is
//   dropped; a byte to send waits for room.
// - The interrupt handler's work (uart_interrupt) moves device bytes into the
//   receive ring and the transmit ring to the device in blocks. It runs inside
//   the driver's operations and in the host wait (the line service), never on
//   a thread: no locking. Nothing queued is left waiting when the door says
//   it waits for input (uart_hand_over), or at the latest at the wait.
// - Open: the device is prepared by host_serial_open (raw 8N1, HUPCL cleared,
//   DTR and RTS raised). Close restores its settings but keeps HUPCL cleared,
//   so DTR stays up and the caller stays on the line.
// - A device without modem lines (a pty) has carrier while its other side is
//   open and is always clear to send; a real serial port reads DCD and CTS.
//
// Operations: uart_driver_init uart_open uart_set_line uart_read_byte
// uart_write_byte uart_write_run uart_output_free uart_make_room
// uart_hand_over uart_input_free uart_purge uart_drain uart_carrier
// uart_tx_held uart_tx_busy uart_close uart_close_all uart_interrupt;
// uart_divisor and uart_line_control are the computations of uart_set_line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "host/caller_line.h"

constexpr std::uint8_t IN_EMPTY = 0x01;
constexpr std::uint8_t IN_FULL = 0x02;
constexpr std::uint8_t OUT_EMPTY = 0x04;
constexpr std::uint8_t OUT_FULL = 0x08;

struct UartPort {
    std::uint16_t uart_base = 0; // written only by comm_set_ports
    std::uint8_t uart_irq = 0;   // written only by comm_set_ports
    std::vector<std::uint8_t> in_ring;
    std::vector<std::uint8_t> out_ring;
    std::uint16_t in_write = 0;
    std::uint16_t out_write = 0;
    std::uint16_t in_read = 0;
    std::uint16_t out_read = 0;
    std::uint16_t in_size = 0;
    std::uint16_t out_size = 0;
    std::uint8_t port_status = IN_EMPTY | OUT_EMPTY;
    bool uart_active = false;

    // On Linux: the device, and the line on it as the host keeps every
    // caller's line (hang-up, a refused write, modem lines).
    std::string device;         // the path opened for the port
    CallerLine line;
    int unserviced_calls = 0;   // operations since the last uart_interrupt
    std::uint16_t divisor = 0;       // last uart_set_line
    std::uint8_t line_control = 0;   // last uart_set_line
    long speed = 0;                  // the speed set on the device (0: it has none)
};

// Ports 1-4 are entries 0-3.
extern UartPort uart_ports[4];

void uart_driver_init();
bool uart_open(std::uint8_t port, std::uint16_t in_size, std::uint16_t out_size);
void uart_set_line(std::uint8_t port, std::int32_t rate, std::uint8_t data_bits, char parity,
                   std::uint8_t stop_bits);
std::uint8_t uart_read_byte(std::uint8_t port);
void uart_write_byte(std::uint8_t port, std::uint8_t byte);
// Queues as many of the bytes as the ring has room for (waiting for room
// first when it is full); returns how many it took.
std::size_t uart_write_run(std::uint8_t port, const std::uint8_t* bytes, std::size_t count);
// Room in the transmit ring.
std::size_t uart_output_free(std::uint8_t port);
// Services the port, then waits while the transmit ring is still full.
void uart_make_room(std::uint8_t port);
// The door now waits for input: the queued bytes go to the device now, as
// far as it takes them without blocking.
void uart_hand_over(std::uint8_t port);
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
