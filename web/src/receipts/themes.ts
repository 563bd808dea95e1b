// Receipt papers: the ten paper themes, their palettes and the look-ups by id. A leaf: the
// texts by theme and the drawings key their tables by the id declared here.

export type ReceiptThemeId =
  | 'waterfront' | 'botanical' | 'cloudpeak' | 'oldtown' | 'gallery'
  | 'sunset' | 'nightlamp' | 'rainy' | 'linen' | 'gilded';

export interface ReceiptPalette {
  paperTop: string;
  paperBottom: string;
  paperEdge: string;
  /** null: the theme has no header band. */
  headerBandBg: string | null;
  headerBandText: string | null;
  headerBandSub: string | null;
  ink: string;
  inkMuted: string;
  inkSoft: string;
  accent: string;
  accentSoft: string;
  ruleColor: string;
  stampColor: string;
  stampBg: string;
  tapeColor: string;
  barcodeColor: string;
  /** The printer's lamp, not a paper property. */
  ledColor: string;
}

export interface ReceiptTheme {
  id: ReceiptThemeId;
  name: string;
  editionLabel: string;
  triggerHint: string;
  layout: string;
  stampShape: string;
  palette: ReceiptPalette;
}

/** The ten themes, in the order of the settings' picker and the ticket book's atlas. */
export const RECEIPT_THEMES: readonly ReceiptTheme[] = [
  {
    id: 'waterfront', name: '水岸清波', editionLabel: '水岸蓝调票',
    triggerHint: '水边出行 · 或单日/本周喝水满满',
    layout: 'thermal-wave', stampShape: 'round-postmark',
    palette: {
      paperTop: '#F1F8F8',
      paperBottom: '#E2EFF1',
      paperEdge: '#B5CFD4',
      headerBandBg: null,
      headerBandText: null,
      headerBandSub: null,
      ink: '#1E343A',
      inkMuted: '#517078',
      inkSoft: '#719098',
      accent: '#2D7A8A',
      accentSoft: 'rgba(45, 122, 138, 0.11)',
      ruleColor: '#9FC0C7',
      stampColor: '#296E7E',
      stampBg: 'rgba(45, 122, 138, 0.06)',
      tapeColor: 'rgba(176, 212, 220, 0.82)',
      barcodeColor: 'rgba(30, 52, 58, 0.78)',
      ledColor: '#5EB8C8',
    },
  },
  {
    id: 'botanical', name: '林间标本', editionLabel: '植物压花笺',
    triggerHint: '绿地林间出行 · 或喝水/远眺/活动三项均衡',
    layout: 'herbarium-card', stampShape: 'oval-botanical',
    palette: {
      paperTop: '#F4F7EE',
      paperBottom: '#E6EEDB',
      paperEdge: '#BACBA8',
      headerBandBg: null,
      headerBandText: null,
      headerBandSub: null,
      ink: '#233422',
      inkMuted: '#556C50',
      inkSoft: '#748A6D',
      accent: '#467543',
      accentSoft: 'rgba(70, 117, 67, 0.11)',
      ruleColor: '#A9BE99',
      stampColor: '#3D6C3A',
      stampBg: 'rgba(70, 117, 67, 0.06)',
      tapeColor: 'rgba(188, 212, 168, 0.82)',
      barcodeColor: 'rgba(35, 52, 34, 0.78)',
      ledColor: '#78B86A',
    },
  },
  {
    id: 'cloudpeak', name: '云端登高', editionLabel: '晴空航空票',
    triggerHint: '高处观景出行 · 或多次远眺与离屏舒展',
    layout: 'airmail-stub', stampShape: 'diamond-altitude',
    palette: {
      paperTop: '#F3F7FD',
      paperBottom: '#E4EEF9',
      paperEdge: '#B5C9E2',
      headerBandBg: null,
      headerBandText: null,
      headerBandSub: null,
      ink: '#1E3046',
      inkMuted: '#526B8A',
      inkSoft: '#728AA8',
      accent: '#3F6FA6',
      accentSoft: 'rgba(63, 111, 166, 0.11)',
      ruleColor: '#A3BCD9',
      stampColor: '#366398',
      stampBg: 'rgba(63, 111, 166, 0.06)',
      tapeColor: 'rgba(182, 206, 236, 0.84)',
      barcodeColor: 'rgba(30, 48, 70, 0.78)',
      ledColor: '#6BA4E0',
    },
  },
  {
    id: 'oldtown', name: '旧城车票', editionLabel: '复古电车存根',
    triggerHint: '旧城古巷 / 旧地重游 · 或多处风景周刊',
    layout: 'tram-ticket', stampShape: 'notched-station',
    palette: {
      paperTop: '#F8F0DF',
      paperBottom: '#EBDAC0',
      paperEdge: '#C8AF88',
      headerBandBg: null,
      headerBandText: null,
      headerBandSub: null,
      ink: '#362518',
      inkMuted: '#735841',
      inkSoft: '#90765E',
      accent: '#9E4C32',
      accentSoft: 'rgba(158, 76, 50, 0.11)',
      ruleColor: '#C5AD8C',
      stampColor: '#9D462E',
      stampBg: 'rgba(158, 76, 50, 0.06)',
      tapeColor: 'rgba(222, 192, 148, 0.85)',
      barcodeColor: 'rgba(54, 37, 24, 0.80)',
      ledColor: '#D68254',
    },
  },
  {
    id: 'gallery', name: '展馆票根', editionLabel: '美术馆策展票',
    triggerHint: '美术馆 / 博物馆 / 书店展厅出行触发',
    layout: 'gallery-stub', stampShape: 'gallery-chop',
    palette: {
      paperTop: '#FAF9F5',
      paperBottom: '#F0EEE6',
      paperEdge: '#C8C5BC',
      headerBandBg: '#25262B',
      headerBandText: '#F7F5EE',
      headerBandSub: '#B8B4A8',
      ink: '#1E1E21',
      inkMuted: '#5E5E66',
      inkSoft: '#7E7E87',
      accent: '#B54338',
      accentSoft: 'rgba(181, 67, 56, 0.10)',
      ruleColor: '#C5C2B8',
      stampColor: '#B23D33',
      stampBg: 'rgba(181, 67, 56, 0.05)',
      tapeColor: 'rgba(216, 178, 170, 0.82)',
      barcodeColor: 'rgba(30, 30, 33, 0.84)',
      ledColor: '#DA6E64',
    },
  },
  {
    id: 'sunset', name: '暮色晚霞', editionLabel: '橘海晚霞版',
    triggerHint: '傍晚 17:00–20:30 收工 / 归来 · 或收获高活力',
    layout: 'sunset-lantern', stampShape: 'arched-sunset',
    palette: {
      paperTop: '#FDF3E7',
      paperBottom: '#F9E0C8',
      paperEdge: '#D9B290',
      headerBandBg: 'linear-gradient(135deg, #F6C89F 0%, #EBA07E 100%)',
      headerBandText: '#4A2316',
      headerBandSub: '#6F3B27',
      ink: '#3C241B',
      inkMuted: '#7E5341',
      inkSoft: '#9A6E5C',
      accent: '#C15B33',
      accentSoft: 'rgba(193, 91, 51, 0.12)',
      ruleColor: '#D6AE8F',
      stampColor: '#B9502C',
      stampBg: 'rgba(193, 91, 51, 0.07)',
      tapeColor: 'rgba(240, 192, 152, 0.84)',
      barcodeColor: 'rgba(60, 36, 27, 0.78)',
      ledColor: '#F29863',
    },
  },
  {
    id: 'nightlamp', name: '深夜提灯', editionLabel: '星夜守灯票',
    triggerHint: '21:00 后晚间收工/归来 · 或长时间专注辛苦',
    layout: 'night-express', stampShape: 'crescent-night',
    palette: {
      paperTop: '#FBF5E6',
      paperBottom: '#EFE4CC',
      paperEdge: '#B9AF9B',
      headerBandBg: 'linear-gradient(135deg, #212B45 0%, #2F3E61 100%)',
      headerBandText: '#F8E9C4',
      headerBandSub: '#B8C5E0',
      ink: '#262B3A',
      inkMuted: '#5A6073',
      inkSoft: '#787E90',
      accent: '#B87E2A',
      accentSoft: 'rgba(184, 126, 42, 0.13)',
      ruleColor: '#BDB49E',
      stampColor: '#2C3B5E',
      stampBg: 'rgba(44, 59, 94, 0.06)',
      tapeColor: 'rgba(146, 162, 198, 0.82)',
      barcodeColor: 'rgba(38, 43, 58, 0.80)',
      ledColor: '#F0C36A',
    },
  },
  {
    id: 'rainy', name: '听雨限定', editionLabel: '雨雾限定票',
    triggerHint: '目的地遇雨雪阴冷天气时自动触发',
    layout: 'rain-window', stampShape: 'cloud-rain',
    palette: {
      paperTop: '#F2F4FA',
      paperBottom: '#E3E8F3',
      paperEdge: '#B5C0D6',
      headerBandBg: null,
      headerBandText: null,
      headerBandSub: null,
      ink: '#242E40',
      inkMuted: '#586781',
      inkSoft: '#77859E',
      accent: '#516997',
      accentSoft: 'rgba(81, 105, 151, 0.11)',
      ruleColor: '#ACB7CE',
      stampColor: '#4A618D',
      stampBg: 'rgba(81, 105, 151, 0.06)',
      tapeColor: 'rgba(184, 196, 222, 0.84)',
      barcodeColor: 'rgba(36, 46, 64, 0.78)',
      ledColor: '#8BA5D6',
    },
  },
  {
    id: 'linen', name: '留白轻笺', editionLabel: '温柔棉纸笺',
    triggerHint: '松弛留白日 / 街角短散步 · 轻缓的呼吸感',
    layout: 'minimal-linen', stampShape: 'minimal-ring',
    palette: {
      paperTop: '#FAF7F0',
      paperBottom: '#F0EADF',
      paperEdge: '#D1C6B4',
      headerBandBg: null,
      headerBandText: null,
      headerBandSub: null,
      ink: '#322D26',
      inkMuted: '#73695A',
      inkSoft: '#908677',
      accent: '#7F7058',
      accentSoft: 'rgba(127, 112, 88, 0.10)',
      ruleColor: '#CFC4B1',
      stampColor: '#78674E',
      stampBg: 'rgba(127, 112, 88, 0.05)',
      tapeColor: 'rgba(222, 212, 192, 0.84)',
      barcodeColor: 'rgba(50, 45, 38, 0.74)',
      ledColor: '#C5B495',
    },
  },
  {
    id: 'gilded', name: '拾光鎏金', editionLabel: '鎏金彩蛋票',
    triggerHint: '初程 No.0001 / 逢五纪念 / 远行 / 满格照顾 / 随机彩蛋',
    layout: 'gilded-rare', stampShape: 'scalloped-gold',
    palette: {
      paperTop: '#FEFBF0',
      paperBottom: '#F5E7C3',
      paperEdge: '#D3B066',
      headerBandBg: 'linear-gradient(135deg, #F6E4B2 0%, #E7C97E 100%)',
      headerBandText: '#4A3410',
      headerBandSub: '#71531E',
      ink: '#2E2312',
      inkMuted: '#6F5934',
      inkSoft: '#8D754A',
      accent: '#AE7A1E',
      accentSoft: 'rgba(174, 122, 30, 0.13)',
      ruleColor: '#CFAF68',
      stampColor: '#A67018',
      stampBg: 'rgba(174, 122, 30, 0.08)',
      tapeColor: 'rgba(236, 206, 134, 0.88)',
      barcodeColor: 'rgba(46, 35, 18, 0.80)',
      ledColor: '#F6C94C',
    },
  },
];

const THEME_BY_ID = new Map<string, ReceiptTheme>(RECEIPT_THEMES.map((t) => [t.id, t]));

export function isReceiptThemeId(id: unknown): id is ReceiptThemeId {
  return typeof id === 'string' && THEME_BY_ID.has(id);
}

/** Theme by id; an absent or unknown id gives the plain linen paper. */
export function receiptTheme(id: unknown): ReceiptTheme {
  return (isReceiptThemeId(id) && THEME_BY_ID.get(id)) || THEME_BY_ID.get('linen')!;
}

export function hasHeaderBand(theme: ReceiptTheme): boolean {
  return !!theme.palette.headerBandBg;
}

const VAR_NAMES: readonly [keyof ReceiptPalette, string][] = [
  ['paperTop', '--rc-paper-top'],
  ['paperBottom', '--rc-paper-bottom'],
  ['paperEdge', '--rc-paper-edge'],
  ['headerBandBg', '--rc-header-bg'],
  ['headerBandText', '--rc-header-text'],
  ['headerBandSub', '--rc-header-sub'],
  ['ink', '--rc-ink'],
  ['inkMuted', '--rc-ink-muted'],
  ['inkSoft', '--rc-ink-soft'],
  ['accent', '--rc-accent'],
  ['accentSoft', '--rc-accent-soft'],
  ['ruleColor', '--rc-rule'],
  ['stampColor', '--rc-stamp'],
  ['stampBg', '--rc-stamp-bg'],
  ['tapeColor', '--rc-tape'],
  ['barcodeColor', '--rc-barcode'],
];

/** The palette as the paper's custom properties; a theme without a band leaves the header ones unset. */
export function receiptThemeVars(theme: ReceiptTheme): Record<string, string> {
  const vars: Record<string, string> = {};
  for (const [key, name] of VAR_NAMES) {
    const v = theme.palette[key];
    if (v) vars[name] = v;
  }
  return vars;
}
