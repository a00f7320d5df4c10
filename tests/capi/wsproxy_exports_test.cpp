// The websocket radio through its exports as a front end drives it: its two
// properties are stored without a notice, Radio_start connects with them, and a
// release while connected ends the connection and reports Deleted.
#include <atomic>
#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include "frontend_driver.h"
#include "support/ws_test_server.h"

namespace {

std::atomic<int> remoteIdNotices{0};
std::atomic<int> uriNotices{0};
std::atomic<int> deletedNotices{0};
void onRemoteID(int32_t) { ++remoteIdNotices; }
void onURI(const char*) { ++uriNotices; }
void onDeleted(int32_t) { ++deletedNotices; }

TEST(WsProxyRadioExports, PropertiesAreStoredQuietlyAndUsedAtStart)
{
    vc::test::initEngineOnce("wsproxy_exports");
    vc::test::WsTestServer server;
    server.grantFrom(21);

    objectHandle* radio = WsProxyRadio_create();
    ASSERT_NE(radio, nullptr);
    WsProxyRadio_bindRemoteID(radio, &onRemoteID);
    WsProxyRadio_bindURI(radio, &onURI);
    WsProxyRadio_setRemoteID(radio, 3);
    WsProxyRadio_setURI(radio, server.uri("/stream").c_str());
    WsProxyRadio_bindRemoteID(radio, &onRemoteID);
    WsProxyRadio_bindURI(radio, &onURI);
    ASSERT_TRUE(vc::test::settle(radio));
    EXPECT_EQ(remoteIdNotices.load(), 0);
    EXPECT_EQ(uriNotices.load(), 0);

    Radio_start(radio);
    ASSERT_TRUE(server.waitForTexts(3));
    EXPECT_EQ(server.handshakes().at(0).target, "/stream");
    EXPECT_EQ(server.texts().at(0), R"({"cmd":"addReceiver","ID":3})");
    EXPECT_EQ(server.texts().back(), R"({"cmd":"subscribeToIQ","RxID":21,"Enable":true})");

    asyncObject_bindDeleted(radio, &onDeleted);
    ASSERT_TRUE(vc::test::settle(radio));
    WsProxyRadio_release(radio);
    ASSERT_TRUE(vc::test::pumpUntil([] { return deletedNotices.load() == 1; }));
    ASSERT_TRUE(server.waitForEnded(1));
    EXPECT_EQ(server.closeCodes(), std::vector<int>{1000});
    EXPECT_EQ(remoteIdNotices.load() + uriNotices.load(), 0);
}

} // namespace
