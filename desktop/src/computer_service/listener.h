// The computer-use server's listening socket on 127.0.0.1 and the connections it accepted.
//
// Accepting runs on a strand of its own. stop() closes the socket (a connection not yet accepted is
// refused) and asks every live connection to shut down; the listener forgets connections that have ended.
// A failed accept of one connection, or a lack of descriptors or memory (after a pause), does not end the
// server; any other accept failure does, with one line on standard error.
#pragma once

#include <memory>
#include <vector>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>

#include "async_runtime/runtime.h"
#include "base/result.h"
#include "computer_service/http_session.h"

namespace quorix::computer {

class Listener : public std::enable_shared_from_this<Listener> {
public:
    // A listener bound to 127.0.0.1 on a port the system picks, not yet accepting; or the error texts
    // "Could not bind Quorix Computer: {e}" and "Could not read Quorix Computer address: {e}".
    static Result<std::shared_ptr<Listener>> bind(async::Runtime &runtime, std::shared_ptr<ServerCore> core);

    const boost::asio::ip::tcp::endpoint &endpoint() const { return endpoint_; }

    void start();
    void stop();  // from any thread; later calls do nothing more

private:
    using Strand = boost::asio::strand<boost::asio::any_io_executor>;
    Listener(async::Runtime &runtime, std::shared_ptr<ServerCore> core);

    void do_accept();
    void on_accept(boost::beast::error_code ec, boost::asio::ip::tcp::socket socket);
    void do_pause();
    void stop_on_strand();

    async::Runtime &runtime_;
    Strand strand_;
    boost::asio::ip::tcp::acceptor acceptor_;
    boost::asio::steady_timer pause_;
    boost::asio::ip::tcp::endpoint endpoint_;
    std::shared_ptr<ServerCore> core_;
    std::vector<std::weak_ptr<HttpSession>> sessions_;
    bool stopped_ = false;
};

}  // namespace quorix::computer
