/*
 * Serves a SensorScpiEngine to TCP clients on the loopback address. One thread runs the accept
 * loop and the handlers of all connections, so commands from different clients reach the shared
 * engine one after another. Each connection alternates between reading a line and sending its
 * reply, and lives as long as a pending handler holds a pointer to it.
 */
#include <dud/devices/simusb/scpisocketserver.h>

#include <asio/read_until.hpp>
#include <asio/steady_timer.hpp>
#include <asio/write.hpp>

namespace dud::devices::simusb {

namespace {

constexpr std::size_t kMaxMessageBytes = 64 * 1024;

// One client: reads a line, runs it, writes the reply when it is ready, reads the next.
class ScpiConnection : public std::enable_shared_from_this<ScpiConnection>
{
public:
    ScpiConnection(asio::ip::tcp::socket socket, std::shared_ptr<SensorScpiEngine> engine)
        : m_socket(std::move(socket)), m_engine(std::move(engine)), m_timer(m_socket.get_executor())
    {}

    void read()
    {
        asio::async_read_until(m_socket, asio::dynamic_buffer(m_input, kMaxMessageBytes), '\n',
                               [self = shared_from_this()](const asio::error_code& error, std::size_t length) {
                                   if (error)
                                       return; // closed, or a line longer than any message: the client goes
                                   // A read may bring in more than one line. Only the first is
                                   // taken out; the rest stays in m_input, where the next read
                                   // finds it without waiting for the socket.
                                   std::string line = self->m_input.substr(0, length);
                                   self->m_input.erase(0, length);
                                   self->run(line);
                               });
    }

private:
    void run(const std::string& line)
    {
        auto reply = m_engine->execute(line);
        if (!reply) {
            read();
            return;
        }
        // The write uses this buffer until it completes, so it is a member. It is not overwritten
        // meanwhile, because the next line is read only after the write.
        m_output = reply->text + "\n";
        m_timer.expires_at(reply->readyAt);
        m_timer.async_wait([self = shared_from_this()](const asio::error_code& error) {
            if (error)
                return;
            asio::async_write(self->m_socket, asio::buffer(self->m_output),
                              [self](const asio::error_code& e, std::size_t) {
                                  if (!e)
                                      self->read();
                              });
        });
    }

    asio::ip::tcp::socket m_socket;
    std::shared_ptr<SensorScpiEngine> m_engine;
    asio::steady_timer m_timer;
    std::string m_input;
    std::string m_output;
};

} // namespace

ScpiSocketServer::ScpiSocketServer(std::shared_ptr<SensorScpiEngine> engine, std::uint16_t port)
    : m_engine(std::move(engine)),
      m_acceptor(m_context, asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), port))
{
    // Asked back from the socket because port 0 lets the system choose one.
    m_port = m_acceptor.local_endpoint().port();
    // Must come before the thread starts: run returns at once when the context has no work.
    accept();
    m_thread = std::thread([this] { m_context.run(); });
}

ScpiSocketServer::~ScpiSocketServer()
{
    // Stopping first makes run return, so the join can end. The handlers use this, so the thread
    // must be finished before the members go.
    m_context.stop();
    m_thread.join();
}

std::string ScpiSocketServer::resourceDescriptor() const
{
    return "TCPIP0::127.0.0.1::" + std::to_string(m_port) + "::SOCKET";
}

void ScpiSocketServer::accept()
{
    m_acceptor.async_accept([this](const asio::error_code& error, asio::ip::tcp::socket socket) {
        if (!error)
            std::make_shared<ScpiConnection>(std::move(socket), m_engine)->read();
        // Accepts again after an error too, so one failed connection does not end the service.
        if (m_acceptor.is_open())
            accept();
    });
}

} // namespace dud::devices::simusb
