// A raw SCPI socket on loopback for a simulated instrument's engine: newline-terminated messages, one
// reply line per query, on a thread of its own. Any number of clients, one after another or at once.
#pragma once
#include <dud/devices/simusb/sensorscpiengine.h>

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>

#include <memory>
#include <thread>

namespace dud::devices::simusb {

class ScpiSocketServer
{
public:
    // Listens on 127.0.0.1 at `port` (0: a free port).
    explicit ScpiSocketServer(std::shared_ptr<SensorScpiEngine> engine, std::uint16_t port = 0);
    ~ScpiSocketServer();
    ScpiSocketServer(const ScpiSocketServer&) = delete;
    ScpiSocketServer& operator=(const ScpiSocketServer&) = delete;

    std::uint16_t port() const { return m_port; }
    // "TCPIP0::127.0.0.1::<port>::SOCKET".
    std::string resourceDescriptor() const;

private:
    void accept();

    std::shared_ptr<SensorScpiEngine> m_engine;
    asio::io_context m_context;
    asio::ip::tcp::acceptor m_acceptor;
    std::uint16_t m_port = 0;
    std::thread m_thread;
};

} // namespace dud::devices::simusb
