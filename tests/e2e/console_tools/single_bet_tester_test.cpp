// The console single-bet tester from the live list to its final report: at most two
// FT_bet, the second only after a readable reply without ticket id and an unchanged
// quote, never after a ticket id or a lost reply.
#include <gtest/gtest.h>

#include <sstream>

#include "console_ground.hpp"
#include "qiv_single_bet_test_v1_5/single_bet_tester.hpp"

namespace qiv::test {
namespace {

namespace b = qiv_single_bet_test_v1_5;

// Fixture running the single-bet tester's main function in-process, fed from a plain string or
// from scripted lines.
class SingleBetTester : public ConsoleToolGround {
 protected:
  ConsoleRun run(const std::string& input) {
    std::istringstream in(input);
    return run_with(in);
  }
  // Scripted lines let a callback change the simulator mid-dialog. The tests attach one to the BET
  // line so that the final quote differs from the first.
  ConsoleRun run(std::vector<ScriptedInput::Line> lines) {
    ScriptedInput script(std::move(lines));
    std::istream in(&script);
    return run_with(in);
  }
  ConsoleRun run_with(std::istream& in) { return run_console(b::single_bet_test_main, in); }
};

// Chooses list entry 1, side H and stake 50, then confirms with upper-case BET. The wager is found
// by its ticket and recorded with gold "50" and type "H".
TEST_F(SingleBetTester, OneBetFoundByItsTicket) {
  const ConsoleRun r = run("1\nH\n50\nBET\n");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("QIV 单笔自动下注测试器 v1.5"), std::string::npos);
  EXPECT_NE(r.out.find(" 1. GID=9100001 | 测试联赛 | 北港联 vs 东城FC | 下半场 60 | 0-0 | 主让 0.5 | 主 0.95 / 客 0.91"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("最低金额：50\n最高金额：5000"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("[服务器返回] code=0 | ticket_id="), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("✅ 今日注单已经找到，禁止再次补单。\n注单：OU"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("get_dangerous 状态代码：N"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("单笔测试结束。"), std::string::npos);
  EXPECT_EQ(bets(), 1);
  ASSERT_EQ(ledger().size(), 1u);
  EXPECT_EQ(ledger()[0]["gold"], "50");
  EXPECT_EQ(ledger()[0]["type"], "H");
}

TEST_F(SingleBetTester, AnswersThatEndOrRepeatTheQuestion) {
  // Only exact "BET" submits. Invalid answers repeat their question, input ending mid-dialog ends
  // with status 1, and "q" quits with 0. None of these cases sends a bet.
  struct Case {
    const char* name;
    std::string input;
    std::vector<std::string> lines;
    int status = 0;
  } cases[] = {
      {"lower-case bet cancels", "1\nH\n50\nbet\n", {"已取消，没有提交下注。"}},
      {"stake not a whole number", "GID=9100001\nh\nabc\n50.5\n50\nno\n", {"金额请输入整数。\n", "已取消，没有提交下注。"}},
      {"bad choices", "0\n7\nx\n9100001\nhome\nC\n6000\n50\n\n",
       {"不是有效的列表序号或 GID，请重新输入。", "只能输入 H 或 C。", "金额必须在 50 ～ 5000 之间。", "已取消"}},
      {"end of input", "1\nH\n", {}, 1},
      {"quit", "q\n", {}},
  };
  // Each case is a fresh run of the tester. `lines` must all appear in its output, and `status` is
  // the expected exit code.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ConsoleRun r = run(c.input);
    EXPECT_EQ(r.status, c.status) << r.err;
    for (const std::string& line : c.lines) EXPECT_NE(r.out.find(line), std::string::npos) << line << "\n" << r.out;
  }
  EXPECT_EQ(bets(), 0);
}

// With the quoted minimum at "0", both 0 and -5 are refused as not above zero and 60 is accepted.
// The limits come from the quote rather than from a fixed floor of 50.
TEST_F(SingleBetTester, StakeLimitsComeOnlyFromTheQuote) {
  orders({{"gold_gmin", "0"}});
  ConsoleRun r = run("1\nH\n0\n-5\n60\nbet\n");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(count_of(r.out, "金额必须大于 0。"), 2) << r.out;
  EXPECT_NE(r.out.find("金额：60"), std::string::npos) << r.out;

  // A quote without limits stops the tester before the stake question is ever asked.
  orders({{"reset", true}, {"quote_limits", false}});
  r = run("1\nH\n50\nBET\n");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("服务器最新下注单"), std::string::npos);
  EXPECT_NE(r.out.find("下注金额上下限无法解析，已停止，不会下注。"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("输入下注金额"), std::string::npos);
  EXPECT_EQ(bets(), 0);
}

// A suspended game gets three quote attempts, each answered with code 501. The test clock records
// 3 seconds of sleep in total, and the tester ends without betting.
TEST_F(SingleBetTester, SuspendedGameIsNeverBet) {
  orders({{"suspended", {kGid}}});
  const ConsoleRun r = run("1\nH\n");
  EXPECT_EQ(r.status, 0) << r.err;
  for (int n = 1; n <= 3; ++n)
    EXPECT_NE(r.out.find("[FT_order_view " + std::to_string(n) + "/3] 暂时没有可下注赔率，code=501"), std::string::npos)
        << r.out;
  EXPECT_NE(r.out.find("FT_order_view 仍未返回可下注赔率，已停止，不会下注。"), std::string::npos);
  EXPECT_NE(r.out.find("--- FT_order_view 原始返回（已脱敏，前1500字符）---"), std::string::npos);
  EXPECT_NE(r.out.find("当前列表仍有此场：主让 0.5 | 主 0.95 / 客 0.91"), std::string::npos) << r.out;
  EXPECT_EQ(clock_->slept(), std::chrono::seconds(3));
  EXPECT_EQ(bets(), 0);
}

TEST_F(SingleBetTester, FinalQuoteIsCheckedAgain) {
  // Changed odds need a second "BET"; without it nothing is sent.
  Json worse = live_game_row();
  // Worse odds, 0.90 instead of 0.95, installed by the BET callback before the final re-check.
  worse["IOR_REH"] = "0.90";
  ConsoleRun r = run({{"1"}, {"H"}, {"50"},
                     {"BET", [&] { sim().control_post("/state", Json{{"games", Json::array({worse})}}); }},
                     {"no"}});
  // The change is listed as old -> new and needs a second BET. Answering "no" cancels the bet.
  EXPECT_NE(r.out.find("[最终复核] 数据发生变化：\n  赔率: 0.95 -> 0.90\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("已取消，没有提交下注。"), std::string::npos);
  EXPECT_EQ(bets(), 0);
  // With it the bet goes out on the new odds.
  sim().control_post("/state", Json{{"games", Json::array({live_game_row()})}});
  // A second BET accepts the change, and the wager goes out at the new 0.90.
  r = run({{"1"}, {"H"}, {"50"},
           {"BET", [&] { sim().control_post("/state", Json{{"games", Json::array({worse})}}); }},
           {"BET"}});
  EXPECT_EQ(bets(), 1) << r.out;
  EXPECT_EQ(ledger()[0]["ioratio"], "0.90");

  // A final quote that cannot be read, or that states no limits: nothing is sent.
  const std::pair<const char*, std::string> refusals[] = {
      {"<serverresponse><code>501", "[最终复核失败] 解析失败："},
      {"<serverresponse><ioratio>0.95</ioratio><fast_check>REH</fast_check><spread>0.5</spread></serverresponse>",
       "[最终复核] 下注金额上下限无法解析。\n已停止，不会下注。"}};
  // Each refusal starts from the normal game and a cleared log. The fault installed at BET
  // replaces the final quote with the given body.
  for (const auto& [body, line] : refusals) {
    sim().control_post("/state", Json{{"games", Json::array({live_game_row()})}});
    sim().clear_log();
    r = run({{"1"}, {"H"}, {"50"},
             {"BET", [&, body = std::string(body)] {
                fault({{"kind", "raw"}, {"match", "FT_order_view"}, {"body", body}});
              }}});
    EXPECT_EQ(bets(), 0) << r.out;
    EXPECT_NE(r.out.find(line), std::string::npos) << r.out;
  }
}

// A ticket comes back but the wager never shows. The tester checks six times at 2-second
// intervals, then stops without resubmitting and fetches no further quote.
TEST_F(SingleBetTester, ALateWagerAfterATicketIsNeverBetAgain) {
  orders({{"bet_outcomes", {{{"kind", "ticket"}, {"delay", 100000}}}}});
  const ConsoleRun r = run("1\nH\n50\nBET\n");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(bets(), 1) << r.out;
  EXPECT_EQ(count_of(r.out, "暂未找到新注单，2 秒后再查……"), 6) << r.out;
  EXPECT_NE(r.out.find("⛔ 不自动补单：服务器已返回 ticket_id="), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("⛔ 最终仍未确认到注单。\n程序已经停止，不会继续尝试第三次。"), std::string::npos);
  EXPECT_EQ(requests_of("FT_order_view"), 2);  // no fresh quote for a re-submit
}

// A dropped reply is never followed by a second FT_bet. The tester only checks today's wagers.
TEST_F(SingleBetTester, ADroppedReplyIsNeverBetAgain) {
  orders({{"bet_outcomes", {{{"kind", "drop"}, {"placed", false}}}}});
  const ConsoleRun r = run("1\nH\n50\nBET\n");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(bets(), 1) << r.out;
  EXPECT_NE(r.out.find("[提交返回异常] "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("注意：现在不能立即补单，先查今日注单。"), std::string::npos);
  EXPECT_NE(r.out.find("⛔ 不自动补单：首次提交没有收到可确认的返回"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("⛔ 最终仍未确认到注单。"), std::string::npos);
}

// A reply that is not the expected response is dumped raw and treated like a lost reply, so no
// resubmit follows.
TEST_F(SingleBetTester, AReplyReadAsRawTextIsALostReply) {
  fault({{"kind", "raw"}, {"match", "FT_bet"}, {"body", "busy, try later"}});
  const ConsoleRun r = run("1\nH\n50\nBET\n");
  EXPECT_EQ(bets(), 1) << r.out;
  EXPECT_NE(r.out.find("--- FT_bet 原始返回（已脱敏，前2000字符）---\nbusy, try later\n--- 结束 ---"), std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("⛔ 不自动补单：首次提交没有收到可确认的返回"), std::string::npos) << r.out;
}

// Code 560 with nothing placed allows one resubmit after the line, odds and score are checked
// again. If both attempts get 560, there are exactly two FT_bet, six checks after the resubmit,
// and no third try.
TEST_F(SingleBetTester, Code560WithNothingPlacedGetsOneSafeResubmit) {
  // The re-submit is accepted and found.
  orders({{"bet_outcomes", {{{"kind", "code"}, {"code", "560"}, {"placed", false}}}}});
  ConsoleRun r = run("1\nH\n50\nBET\n");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(bets(), 2) << r.out;
  EXPECT_NE(r.out.find("[服务器返回] code=560 | 没有 ticket_id"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("[补单复核] 条件允许：盘口=0.5 | 赔率=0.95 | 比分=0 - 0"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("[自动补单服务器返回] code=0 | ticket_id="), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("✅ 今日注单已经找到，禁止再次补单。"), std::string::npos) << r.out;
  EXPECT_EQ(ledger().size(), 1u);

  // Both refused: two FT_bet and never a third.
  sim().clear_log();
  orders({{"reset", true},
          {"bet_outcomes",
           {{{"kind", "code"}, {"code", "560"}, {"placed", false}}, {{"kind", "code"}, {"code", "560"}, {"placed", false}}}}});
  r = run("1\nH\n50\nBET\n");
  EXPECT_EQ(bets(), 2) << r.out;
  EXPECT_EQ(count_of(r.out, "[补单后查单 "), 6) << r.out;
  EXPECT_NE(r.out.find("⛔ 最终仍未确认到注单。\n程序已经停止，不会继续尝试第三次。"), std::string::npos) << r.out;
  EXPECT_TRUE(ledger().empty());
}

// After the 560, the fresh quote shows the line moved from 0.5 to 0.5/1. The resubmit is refused,
// so only the first FT_bet is ever sent.
TEST_F(SingleBetTester, ChangedQuoteRefusesTheResubmit) {
  // After the 560 the fresh quote has another line: no re-submit.
  orders({{"bet_outcomes", {{{"kind", "code"}, {"code", "560"}, {"placed", false}}}}});
  const ConsoleRun r = run({{"1"}, {"H"}, {"50"}, {"BET", [&] {
                             fault({{"kind", "delay"}, {"seconds", 0}, {"match", "FT_order_view"}});
                             fault({{"kind", "raw"},
                                    {"match", "FT_order_view"},
                                    {"body", "<serverresponse><gold_gmin>50</gold_gmin><gold_gmax>5000</gold_gmax>"
                                             "<ioratio>0.95</ioratio><spread>0.5/1</spread><score>0 - 0</score>"
                                             "<fast_check>REH</fast_check></serverresponse>"}});
                           }}});
  EXPECT_EQ(bets(), 1) << r.out;
  EXPECT_NE(r.out.find("⛔ 不自动补单：盘口已变化：0.5 -> 0.5/1"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("⛔ 最终仍未确认到注单。"), std::string::npos);
}

}  // namespace
}  // namespace qiv::test
