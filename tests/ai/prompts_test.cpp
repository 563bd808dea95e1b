#include <gtest/gtest.h>

#include "ai/prompts.h"

namespace tide {
namespace {

using nlohmann::json;

TEST(DescribeAiError, FirstMatchingRuleWins) {
  const std::pair<std::string, std::string> cases[] = {
      {"   ", "AI 暂时没有回应，已改用本地文案。"},
      {"还没有选择 AI 接入方式", "AI 暂时没有回应，已改用本地文案。"},
      {"还没有选择本机 Agent", "AI 暂时没有回应，已改用本地文案。"},
      {"Authentication required", "该本地 Agent 尚未完成登录，请先在终端完成账号登录再测试连接。"},
      {"请求超时", "AI 这次想得有点久，先把这一步交给本地的小规则。"},
      {"本机 Agent 超时未返回", "AI 这次想得有点久，先把这一步交给本地的小规则。"},
      {"401 Unauthorized：bad", "密钥没有通过验证，请检查 API Key。"},
      {"连不上服务", "暂时连不上 AI 服务，本地的关怀照常运行。"},
      {"请求失败：bad URL", "暂时连不上 AI 服务，本地的关怀照常运行。"},
      {"返回内容不是有效 JSON", "AI 的回复没有读懂，已改用本地文案。"},
      {"本机 Agent 没有输出内容", "AI 的回复没有读懂，已改用本地文案。"},
      {"读取响应失败：回复超过 4 MiB", "AI 暂时没有回应，已改用本地文案。"},
      {" 还没有选择本机模型 ", "还没有选择本机模型"},
      {"接口地址需要使用 https://（API Key 只通过 https:// 发送，或发往本机地址）",
       "接口地址需要使用 https://（API Key 只通过 https:// 发送，或发往本机地址）"},
      {"Ollama 地址需要使用 https://（本机和家庭网络地址可以用 http://）",
       "Ollama 地址需要使用 https://（本机和家庭网络地址可以用 http://）"},
      {"本机 Agent 网关地址需要使用 https://（本机地址可以用 http://；家庭网络地址只在不填令牌时可以用 "
       "http://，令牌只通过 https:// 发送，或发往本机地址）",
       "本机 Agent 网关地址需要使用 https://（本机地址可以用 http://；家庭网络地址只在不填令牌时可以用 "
       "http://，令牌只通过 https:// 发送，或发往本机地址）"},
      {"本机 Agent 命令暂不可用：此版本尚未提供该功能", "本机 Agent 命令暂不可用：此版本尚未提供该功能"},
      {"小票洞察没有通过格式校验", "AI 暂时没有回应，已改用本地文案。"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(describe_ai_error(in), out) << in;
}

TEST(ExtractJsonObject, FencesThenBraces) {
  struct Case {
    std::string reply;
    std::optional<json> value;
  };
  const Case cases[] = {
      {"好的：\n```json\n{\"a\":1}\n```", json{{"a", 1}}},
      {"```JSON{\"a\":2}```", json{{"a", 2}}},
      {"```\n[1,2]\n```", json::array({1, 2})},
      {"```json\n{bad}\n```\n{\"a\":1}", std::nullopt},
      {"前面 {\"a\":3} 后面", json{{"a", 3}}},
      {"```\n   \n``` {\"a\":4}", json{{"a", 4}}},
      {"} 然后 {", std::nullopt},
      {"没有括号", std::nullopt},
      {"```json\n{\"a\":5}", json{{"a", 5}}},  // no closing fence: the braces
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reply);
    EXPECT_EQ(extract_json_object(c.reply), c.value);
  }
}

TEST(CleanModelLine, MarkersQuotesBannedAndLength) {
  const std::string forty(40, 'a');
  struct Case {
    std::string in;
    int max;
    std::optional<std::string> out;
  };
  const Case cases[] = {
      {"1. 「窗边的光」", 34, "「窗边的光」"},
      {"“慢慢喝水”", 34, "慢慢喝水"},
      {"12、看看远处", 34, "看看远处"},
      {"3.起身走走", 34, "起身走走"},
      {"2024 年的春天", 34, "2024 年的春天"},
      {"- 第一条", 34, "第一条"},
      {"•  第二条", 34, "第二条"},
      {"* -", 34, "-"},
      {"-", 34, "-"},
      {"今天也要加油", 34, std::nullopt},
      {"一定要喝水", 34, std::nullopt},
      {forty, 34, std::string(33, 'a') + "…"},
      {"‘’“”'\"", 34, std::nullopt},
      {"  a \n\t b\u3000 c  ", 34, "a b c"},
      {"abc", 0, "…"},
      {"", 10, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(clean_model_line(c.in, c.max), c.out);
  }
}

TEST(ReadCleanLines, ArrayOfStringsOnly) {
  const json v = json::parse(R"({"lines":["一",2,"加油","二","三","四","五"],"s":"x"})");
  EXPECT_EQ(read_clean_lines(v, "lines", 10, 2), (std::vector<std::string>{"一", "二"}));
  EXPECT_EQ(read_clean_lines(v, "lines", 10, 9), (std::vector<std::string>{"一", "二", "三", "四", "五"}));
  EXPECT_TRUE(read_clean_lines(v, "s", 10, 3).empty());
  EXPECT_TRUE(read_clean_lines(json::array(), "lines", 10, 3).empty());
}

TEST(Prompts, SystemPromptAndJsonInstruction) {
  const std::string sys = ai_system_prompt(kAiToneGentle);
  EXPECT_TRUE(sys.starts_with("你是桌面自我汐屋「duz」，住在用户电脑边的一间暖屋里。\n"));
  EXPECT_TRUE(
      sys.ends_with("- 一次只说一小段，留白比填满更重要。\n语感：温和、细腻，像低声说话，句子短而有余温。\n"
                    "只输出任务要求的内容，不要解释你的思路。"));
  EXPECT_EQ(ai_json_instruction(R"({"lines": ["回音"]})"),
            "严格只输出一个 JSON 对象，不要 markdown 代码块、不要额外说明。结构：{\"lines\": [\"回音\"]}");
}

}  // namespace
}  // namespace tide
