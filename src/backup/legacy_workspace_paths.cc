/*
 * Supplies the fixed names that older packages left in the merchant workspace, in the order they
 * are removed and reported.
 */
#include "backup/legacy_workspace_paths.h"

namespace vesk::backup {

std::vector<std::string> legacyWorkspaceEntryNames() {
  // Folders and files share one list, since each entry is removed whatever kind of item it is.
  return {
      "01-店铺与产品基础",
      "02-商品发布与视觉素材",
      "03-橱窗与优爆品运营",
      "04-P4P与RFQ获客",
      "05-客户接待与询盘跟进",
      "06-业务主管与团队协同",
      "10-LLM-Wiki知识库与运行框架",
      "20-Skill与指令",
      "30-执行记录与复盘",
      "40-资料来源与业务素材",
      "MVP最小可运行验收单.md",
      "Skill选择与使用说明.md",
      "KorvoVuvo完整落地搭建方案.md",
      "交付包使用入口.html",
      "Zarnet经营闭环总入口.html",
      "Zarnet商家AI交付包-开始使用.md",
      "Zarnet商家AI交付包总架构.md",
      "Zarnet商家AI交付包索引.md",
      "_legacy",
  };
}

}  // namespace vesk::backup
