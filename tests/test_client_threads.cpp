// The profile client called from several threads at once, as the cycle's query
// workers call it: every call gets its own answer, and the client log stays whole.
#include "profile_client/mapping_info.h"
#include "profile_client/ua_profile.h"
#include "test_support.h"
#include "test_ua_profile_support.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace testsupport;

TEST(ProfileClientThreads, QueriesOnSeveralThreadsEachGetTheirOwnAnswer) {
    StandinServers servers("client-threads-standin", kStandinAccount, kStandinPassword);
    ASSERT_TRUE(startTestStandin(servers)) << servers.output();
    ClientLogCapture log("client-threads");

    struct Case {
        const char* min;
        const char* mdn;  // what the mapping answers, empty when it answers no mdn
        std::string model;
        int mappingCode;
    };
    const Case cases[] = {
        {"0161234567", "01612345678", "KX-100", 0},
        {"0169876543", "01698765432", kKoreanModel, 0},
        {"0160000008", "01600000008", "slow", 0},  // both servers answer after 300 ms
        {"0160000003", "", "", -21},             // a mapping page without any value
    };
    const int kThreads = 8;
    const int kRounds = 4;
    std::vector<std::vector<std::string>> faults(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < kRounds; ++round) {
                const Case& c = cases[(t + round) % 4];
                std::unique_ptr<SearchInfo> mapping(new SearchInfo);
                QueryArgs asked(kStandinAccount, kStandinPassword, c.min);
                int code = getMappingInfo(asked.account, asked.password, asked.value, "min", mapping.get());
                if (code != c.mappingCode) faults[t].push_back(std::string(c.min) + ": mapping " + std::to_string(code));
                if (code != 0) continue;
                const char* mdn = getValue(mapping.get(), "mdn");
                if (!mdn || std::string(mdn) != c.mdn) {
                    faults[t].push_back(std::string(c.min) + ": mdn " + (mdn ? mdn : "(none)"));
                    continue;
                }
                std::unique_ptr<UAProfileInfo> profile(new UAProfileInfo);
                QueryArgs byMdn(kStandinAccount, kStandinPassword, mdn);
                code = getUAProfile(byMdn.account, byMdn.password, byMdn.value, "mdn", profile.get());
                if (code != 0 || getModel(profile.get()) != c.model)
                    faults[t].push_back(std::string(c.mdn) + ": profile " + std::to_string(code) + " " +
                                        getModel(profile.get()));
            }
        });
    }
    for (std::thread& t : threads) t.join();
    for (int t = 0; t < kThreads; ++t) EXPECT_TRUE(faults[t].empty()) << "thread " << t << ": " << faults[t].front();

    // Every message whole, at every level (level 3 dumps hold whole answers).
    size_t bodies = 0;
    for (const std::string& m : clientLogMessages(log.text())) {
        EXPECT_TRUE(wholeClientMessage(m)) << m;
        // "request_proc:: 응답 데이터부 수신 완료.\n": one per exchange that got its body.
        bodies += m.find("request_proc:: \xc0\xc0\xb4\xe4 \xb5\xa5\xc0\xcc\xc5\xcd\xba\xce") != std::string::npos;
    }
    // Per thread and round: two exchanges, or one for the number without a value.
    EXPECT_EQ(bodies, size_t(kThreads * kRounds * 2 - kThreads * kRounds / 4));
}
