// The built-in driver's ports as the host serves them: each port's two rings,
// its flags and the line under it, and the work of the PC driver's interrupt
// handler, which on Linux is the line's service in the host wait.
//
// Principles of operation
// - Rings keep the PC driver's discipline: storing advances the write index
//   (wrapping at the size) and then stores; taking advances the read index
//   and then takes; equal indices are empty or full as the flags say, so a
//   ring holds its whole size. A byte that finds the receive ring full is
//   dropped.
// - The handler's work moves device bytes into the receive ring and the
//   transmit ring to the device in blocks, in at most two pieces each (one
//   read straight into the ring's room, the bytes behind it dropped; one
//   write of what is queued). It runs after every wait that poll reported
//   the port's device to (the wait watches the port last opened or waited
//   on), and for every open port when the driver asks for it
//   (host_uart_service, which asks poll first), never on a thread: no
//   locking. The device is read only when poll says it has something.
// - The foreground (comm/uart.cpp) takes from the receive ring and stores
//   into the transmit ring through the same record, and asks for the
//   service, the waits and the hand-over here.
// - A device without modem lines (a pty) has carrier while its other side is
//   open and is always clear to send; a real serial port reads DCD and CTS.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <sys/uio.h>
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
    int unserviced_calls = 0;   // operations since the last service
    std::uint16_t divisor = 0;       // last uart_set_line
    std::uint8_t line_control = 0;   // last uart_set_line
    long speed = 0;                  // the speed set on the device (0: it has none)
};

// Ports 1-4 are entries 0-3.
std::array<UartPort, 4>& host_uart_ports();
// Every port closed and emptied; the port table and the devices kept.
void host_uart_init();

inline std::size_t uart_in_count(const UartPort& p)
{
    if (p.port_status & IN_FULL) return p.in_size;
    return static_cast<std::size_t>((p.in_write + p.in_size - p.in_read) % p.in_size);
}

inline std::size_t uart_out_count(const UartPort& p)
{
    if (p.port_status & OUT_FULL) return p.out_size;
    return static_cast<std::size_t>((p.out_write + p.out_size - p.out_read) % p.out_size);
}

// The index after index in a ring of this size.
inline std::uint16_t uart_ring_next(std::uint16_t index, std::uint16_t size)
{
    return static_cast<std::uint16_t>(index + 1 >= size ? 0 : index + 1);
}

// The run of count bytes after index `after` of a ring (count at most its
// size), in at most two pieces, since the ring may wrap: where the bytes
// after a write index go, or those after a read index are taken from.
inline void uart_ring_pieces(std::vector<std::uint8_t>& ring, std::uint16_t after, std::size_t count,
                             iovec pieces[2])
{
    const std::size_t first = (after + 1u) % ring.size();
    const std::size_t head = std::min(count, ring.size() - first);
    pieces[0] = {ring.data() + first, head};
    pieces[1] = {ring.data(), count - head};
}

// Opens the device for port 1-4 with rings of these sizes, and watches it.
bool host_uart_open(std::uint8_t port, std::uint16_t in_size, std::uint16_t out_size);
void host_uart_close(std::uint8_t port);
// The handler's work for every open port: input into the receive ring,
// the transmit ring out as far as the device takes it.
void host_uart_service();
// The transmit ring to the device now, as far as it takes it without
// blocking: the door now waits for input (and every service's output step).
void host_uart_hand_over(std::uint8_t port);
// Waits while the transmit ring is full; false when the line is gone or a
// stop signal came first.
bool host_uart_wait_for_room(std::uint8_t port);
// Everything queued handed to the device (bounded, as every drain is).
void host_uart_drain(std::uint8_t port);
// Blocks until the port's line can change (room, input, hang-up) or ms pass.
void host_uart_wait(std::uint8_t port, int ms);
