#!/usr/bin/env python3
"""打印一份检查清单。只输出文字，不读写任何文件。

用法：python3 print_checklist.py [store|listing|inquiry]
"""
import sys

CHECKLISTS = {
    "store": [
        "公司名称、地址、联系方式与营业执照一致",
        "公司简介写明主营产品和工厂能力，不含无法证明的内容",
        "认证与资质在有效期内",
        "首页横幅、主推分组和联系方式可以正常显示",
        "询盘自动回复已开启，内容与当前业务一致",
    ],
    "listing": [
        "标题包含核心词，没有堆砌关键词或他人品牌词",
        "属性必填项全部填写，单位正确",
        "详情中的参数与属性一致",
        "主图清晰，与实物相符",
        "起订量、价格区间和交期已由商家确认",
    ],
    "inquiry": [
        "24 小时内回复",
        "回答了买家提出的每个问题",
        "报价、交期、付款条件已由业务员确认",
        "写明下一步（样品、视频通话或报价单）",
        "在客户跟进表中登记下一次跟进时间",
    ],
}


def main(argv):
    topic = argv[1] if len(argv) > 1 else "store"
    items = CHECKLISTS.get(topic)
    if items is None:
        print("可选清单：" + "、".join(sorted(CHECKLISTS)))
        return 2
    for item in items:
        print("[ ] " + item)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
