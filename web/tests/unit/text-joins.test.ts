// Texts the page joins from two pieces: one mark at the seam, no stray space.
import { describe, expect, it } from 'vitest';
import { cooldownNote } from '../../src/care/rules';
import { joinAtMark } from '../../src/lib/joinText';
import { wishLine } from '../../src/pet/PetDialogs';

describe('joining a sentence to a tail', () => {
  it.each([
    ['想找一个有阳光的窗边，发一会儿呆。', '，要一起试试吗？', '想找一个有阳光的窗边，发一会儿呆，要一起试试吗？'],
    ['我们什么时候去？', '，要一起试试吗？', '我们什么时候去？要一起试试吗？'],
    ['想看看海', '，要一起试试吗？', '想看看海，要一起试试吗？'],
    ['想看看海。 ', '，要一起试试吗？', '想看看海，要一起试试吗？'],
    ['忙半天啦，陪我喝口温水？', '。只能关闭', '忙半天啦，陪我喝口温水？只能关闭'],
    ['歇口气吧～', '。或稍后', '歇口气吧～或稍后'],
    ['计时中…', '。可以回到引导', '计时中…可以回到引导'],
    ['抬头望望远处。', '。可以回到引导', '抬头望望远处。可以回到引导'],
    ['第一句，', '。第二句', '第一句。第二句'],
    ['不带标点', '。第二句', '不带标点。第二句'],
    ['结尾是引号”', '。第二句', '结尾是引号”。第二句'],
    ['一句话。', '（附注）', '一句话。（附注）'],
  ])('%s + %s', (text, tail, joined) => expect(joinAtMark(text, tail)).toBe(joined));

  it.each([
    ['想找一个有阳光的窗边，发一会儿呆。', '“对了，我今天有个小念头：想找一个有阳光的窗边，发一会儿呆，要一起试试吗？”'],
    ['听说山那边有一片森林，我们什么时候去？', '“对了，我今天有个小念头：听说山那边有一片森林，我们什么时候去？要一起试试吗？”'],
    ['想晒太阳', '“对了，我今天有个小念头：想晒太阳，要一起试试吗？”'],
  ])('the wish %s', (wish, line) => expect(wishLine(wish)).toBe(line));

  it.each<['water' | 'eyes' | 'movement', number, string]>([
    ['water', 480_000, '刚记过一杯水，现在仍可记下真实饮水（约 8 分钟内不重复发放活力）。'],
    ['eyes', 1, '刚远眺过一次，现在仍可随时再望一会儿（约 1 分钟内不重复加活力）。'],
    ['movement', 840_001, '刚活动过一次，现在仍可随时舒展并记录（约 15 分钟内不重复加活力）。'],
  ])('the %s cooldown note at %s ms', (kind, ms, note) => expect(cooldownNote(kind, ms)).toBe(note));
});
