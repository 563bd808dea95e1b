import type { Settings, CareType } from '../types';

export type ProfileId = 'office' | 'student' | 'nightOwl' | 'minimal';

export interface ProfilePreset {
  id: ProfileId;
  name: string;
  tag: string;
  description: string;
  workMode: 'schedule' | 'unlimited';
  dayCutoffHour: number;
  eveningRemindEnabled: boolean;
  eveningRemindHour: number;
  offworkHour: number;
  sound: boolean;
  quickConfirmFeedback: boolean;
  intervals: Record<CareType, number>;
  cupMl: number;
  dailyMl: number;
}

export const PROFILE_PRESETS: readonly ProfilePreset[] = [
  {
    id: 'office', name: '职场办公', tag: '白领 · 双屏会议',
    description: '工作日按排班守候，默认静音防打扰，傍晚 18:00 后开放收工小票',
    workMode: 'schedule', dayCutoffHour: 0, eveningRemindEnabled: true, eveningRemindHour: 21, offworkHour: 18,
    sound: false, quickConfirmFeedback: false, intervals: { water: 60, eyes: 30, movement: 60 }, cupMl: 350, dailyMl: 1700,
  },
  {
    id: 'student', name: '校园自习', tag: '学生 · 考研/课设',
    description: '图书馆静音友好，切换学习语境，23:00 才轻声提醒早点休息',
    workMode: 'unlimited', dayCutoffHour: 2, eveningRemindEnabled: true, eveningRemindHour: 23, offworkHour: 22,
    sound: false, quickConfirmFeedback: false, intervals: { water: 60, eyes: 30, movement: 50 }, cupMl: 350, dailyMl: 1700,
  },
  {
    id: 'nightOwl', name: '自由夜猫', tag: '创业 · 远程/夜作',
    description: '全天陪伴、凌晨 04:00 日切保护跨夜活力与小票，默认关闭晚间催睡',
    workMode: 'unlimited', dayCutoffHour: 4, eveningRemindEnabled: false, eveningRemindHour: 2, offworkHour: 1,
    sound: false, quickConfirmFeedback: false, intervals: { water: 60, eyes: 30, movement: 60 }, cupMl: 350, dailyMl: 1700,
  },
  {
    id: 'minimal', name: '极简实用', tag: '直白数据 · 护眼防忘',
    description: '大白话标签、首页直显喝水与连续久坐、默认轻音提示与快速收起',
    workMode: 'schedule', dayCutoffHour: 0, eveningRemindEnabled: true, eveningRemindHour: 21, offworkHour: 17,
    sound: true, quickConfirmFeedback: true, intervals: { water: 60, eyes: 30, movement: 60 }, cupMl: 500, dailyMl: 2000,
  },
];

export interface ProfileTexts {
  workLabel: string;
  offworkBtn: string;
  offworkBtnDone: string;
  offworkSeal: string;
  offworkTitle: string;
  offworkSub: string;
  offworkTear: string;
  restNookLabel: string;
  restNookNudge: string;
  travelIntro: string;
  eveningCta: string;
  eveningSkip: string;
  showCompactStats: boolean;
}

export const PROFILE_TEXTS: Readonly<Record<ProfileId, ProfileTexts>> = {
  office: {
    workLabel: '工作时间', offworkBtn: '打印今日收工小票', offworkBtnDone: '再看一眼今天的收工小票',
    offworkSeal: '收工仪式', offworkTitle: '今日收工 · 辛苦了', offworkSub: '合上电脑去过自己的生活吧',
    offworkTear: '撕下，今日收工', restNookLabel: '先不管工作了',
    restNookNudge: '“累了就先别管工作啦，提灯点好啦，进来坐坐吧～”',
    travelIntro: '“你被工作绊在桌前时，我会顺着木桥替你逛真实地图里的一处风景，回来把小票和路边拾到的小物收进右下角票册与木盒里～”',
    eveningCta: '打印今日收工小票', eveningSkip: '今晚还要忙，知道了', showCompactStats: false,
  },
  student: {
    workLabel: '学习时间', offworkBtn: '打印今日学习小结', offworkBtnDone: '再看一眼今日学习小结',
    offworkSeal: '今日收尾', offworkTitle: '今日学习收尾 · 辛苦了', offworkSub: '合上书本和电脑，去透透气吧',
    offworkTear: '撕下，今日收尾', restNookLabel: '先合上书歇会儿',
    restNookNudge: '“刷题累了就歇会儿吧，暖屋的灯已经点好啦～”',
    travelIntro: '“你专注学习的时候，我会顺着木桥替你逛真实地图里的一处风景，回来把小票和路边拾到的小物收进票册与木盒里～”',
    eveningCta: '打印今日学习小结', eveningSkip: '再学一会儿，知道了', showCompactStats: false,
  },
  nightOwl: {
    workLabel: '专注时段', offworkBtn: '打印本轮收工小票', offworkBtnDone: '再看一眼本轮收工小票',
    offworkSeal: '本轮收尾', offworkTitle: '这一轮专注辛苦了', offworkSub: '合上屏幕，去过自己的时间吧',
    offworkTear: '撕下，本轮收工', restNookLabel: '先离开屏幕歇会儿',
    restNookNudge: '“忙累了就来暖屋坐坐，不用管时间～”',
    travelIntro: '“你专心创作或赶进度时，我会顺着木桥替你逛真实地图里的一处风景，回来把小票和路边小物收进票册里～”',
    eveningCta: '打印今日收工小票', eveningSkip: '还在忙，知道了', showCompactStats: false,
  },
  minimal: {
    workLabel: '提醒时段', offworkBtn: '查看今日健康小票', offworkBtnDone: '再看今日健康小票',
    offworkSeal: '今日账单', offworkTitle: '今日用机与关怀汇总', offworkSub: '下班了，记得放松眼睛与肩颈',
    offworkTear: '收好今日汇总', restNookLabel: '进入休息空间',
    restNookNudge: '“需要休息时，点这里听几分钟白噪音或离座放松。”',
    travelIntro: '“完成喝水、远眺与活动会积攒今日活力，可派伙伴前往真实地点带回一张纪念小票。”',
    eveningCta: '查看今日汇总小票', eveningSkip: '知道了', showCompactStats: true,
  },
};

function known(id: unknown): id is ProfileId {
  return typeof id === 'string' && Object.prototype.hasOwnProperty.call(PROFILE_TEXTS, id);
}

export function profilePreset(id: unknown): ProfilePreset {
  return PROFILE_PRESETS.find((p) => known(id) && p.id === id) ?? PROFILE_PRESETS[0];
}

export function profileTexts(id: unknown): ProfileTexts {
  return known(id) ? PROFILE_TEXTS[id] : PROFILE_TEXTS.office;
}

const CARE_TYPES: readonly CareType[] = ['water', 'eyes', 'movement'];

export function applyProfilePreset(settings: Settings, presetId: unknown): Settings {
  const preset = profilePreset(presetId);
  const next = structuredClone(settings) as Settings;
  next.profile = preset.id;
  next.work = {
    ...(next.work ?? {}),
    mode: preset.workMode,
    dayCutoffHour: preset.dayCutoffHour,
    eveningRemindEnabled: preset.eveningRemindEnabled,
    eveningRemindHour: preset.eveningRemindHour,
    offworkHour: preset.offworkHour,
  };
  next.notify = { ...(next.notify ?? {}), sound: preset.sound, quickConfirmFeedback: preset.quickConfirmFeedback };
  const care = { ...(next.care ?? {}) };
  for (const t of CARE_TYPES) {
    care[t] = { ...(care[t] ?? {}), intervalMin: preset.intervals[t], cupMl: preset.cupMl, dailyMl: preset.dailyMl };
  }
  next.care = care;
  return next;
}
