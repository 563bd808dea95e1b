// The settings page in mock mode on snapshots written by the real host (tide-harness).
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { local, openPage, startHarness } from './harness.mjs';
import { citySnapshots, settingsSnapshots } from './fixtures.mjs';

let HOME;
let KEYED;
const NOW = local(2026, 12, 14, 15, 0);
const MASK = '\u2022'.repeat(8);
const NOT_YET = (name) => `「${name}」暂不可用：此版本尚未提供该功能`;

let h;
before(async () => {
  h = await startHarness();
  ({ home: HOME, keyed: KEYED } = await settingsSnapshots());
});
after(async () => {
  await h?.close();
});

const at = (snap) => ({ ...structuredClone(snap), now: NOW });

async function openSettings(section, { snap, replies = {}, ...rest } = {}) {
  snap ??= HOME;
  const o = await openPage(h, { clock: NOW, fixture: { snapshot: at(snap), replies, pendingRoute: { page: 'settings', param: section } }, ...rest });
  await o.page.getByRole('navigation', { name: '设置分类' }).waitFor();
  const made = async (cmd) => (await o.calls()).filter((c) => c.cmd === cmd);
  return { ...o, made };
}

/** The snapshot's settings with one change, as the save must send them. */
function edited(snap, change) {
  const s = structuredClone(snap.settings);
  change(s);
  return s;
}

const saveBar = (page) => page.getByRole('region', { name: '保存设置' });

describe('settings page in mock mode', () => {
  it('marks the current section and saves a reminder edit as the whole settings with that edit', async () => {
    const { page, context, made, errors } = await openSettings('reminders', { replies: { save_settings: [] } });
    const nav = page.getByRole('navigation', { name: '设置分类' });
    assert.equal(await nav.locator('[aria-current="page"]').textContent(), '提醒');
    assert.equal(await saveBar(page).textContent(), '所有修改都已保存');

    await page.getByRole('group', { name: '喝水提醒间隔' }).getByRole('button', { name: '45 分' }).click();
    await page.getByText('已修改，尚未保存').waitFor();
    // A new snapshot every second does not overwrite the draft.
    await page.evaluate((s) => window.__tideMock.setSnapshot(s), at(HOME));
    await page.getByRole('button', { name: '保存设置' }).click();
    await page.getByText('已保存').waitFor();
    const saves = await made('save_settings');
    assert.equal(saves.length, 1);
    assert.deepEqual(saves[0].args, { settings: edited(HOME, (s) => (s.care.water.intervalMin = 45)) });
    // Numbers stay whole numbers in the text sent.
    assert.match(JSON.stringify(saves[0].args), /"intervalMin":45[,}]/);
    assert.deepEqual(errors, []);
    await context.close();
  });

  it('says under the city field when the host finds no city for the saved name, and not for one it finds', async () => {
    // Saved one after the other in one host: the second lookup is not the first one's answer kept.
    const [unknown, known] = await citySnapshots(HOME.settings, ['静安区', '宝山']);
    const field = (page) => page.getByRole('textbox', { name: '我所在的城市' });
    const words = '没找到「静安区」这座城市，天气小纸条会安静跳过。试试填写所在的城市，例如：上海。';
    {
      const { page, context } = await openSettings('notify', { snap: unknown });
      await page.getByText(words).waitFor();
      // A name typed but not yet saved has not been looked up: the words go.
      await field(page).fill('上海');
      await page.getByText(words).waitFor({ state: 'detached' });
      await context.close();
    }
    const { page, context } = await openSettings('notify', { snap: known });
    assert.equal(await field(page).inputValue(), '宝山');
    assert.equal(await page.getByText('没找到').count(), 0);
    await context.close();
  });

  it('blocks a save while a local check fails and shows its message at the control', async () => {
    const { page, context, made } = await openSettings('reminders');
    const field = page.getByRole('spinbutton', { name: '喝水间隔（分钟）' });
    const save = page.getByRole('button', { name: '保存设置' });
    for (const [typed, message] of [
      ['47', '间隔需为 5 的倍数'],
      ['250', '间隔需在 5—240 分钟之间'],
      ['', '间隔需在 5—240 分钟之间'],
    ]) {
      await field.fill(typed);
      await page.getByRole('alert').filter({ hasText: message }).waitFor();
      assert.equal(await save.isDisabled(), true, typed);
    }
    await page.getByRole('spinbutton', { name: '我的杯子（毫升）' }).fill('90');
    await page.getByText('杯子容量需在 100—800 毫升之间').waitFor();
    assert.equal((await made('save_settings')).length, 0);
    // Putting the values back makes the section clean again.
    await field.fill(String(HOME.settings.care.water.intervalMin));
    await page.getByRole('spinbutton', { name: '我的杯子（毫升）' }).fill(String(HOME.settings.care.water.cupMl));
    await saveBar(page).getByText('所有修改都已保存').waitFor();
    await context.close();
  });

  it('shows native issues at their controls; nothing counts as saved', async () => {
    const issues = [
      { path: 'work.days', message: '至少选择一个工作日' },
      { path: 'work.dayCutoffHour', message: '逻辑日切点需在 00:00—06:00 之间' },
    ];
    const { page, context, made } = await openSettings('work', { replies: { save_settings: issues } });
    for (const day of HOME.settings.work.days) {
      const label = ['周日', '周一', '周二', '周三', '周四', '周五', '周六'][day];
      await page.getByRole('group', { name: '工作日' }).getByLabel(label).uncheck();
    }
    await page.getByRole('button', { name: '保存设置' }).click();
    await page.getByText('部分设置未保存').waitFor();
    assert.deepEqual((await made('save_settings'))[0].args.settings.work.days, []);
    await page.getByRole('alert').filter({ hasText: '至少选择一个工作日' }).waitFor();
    await page.getByRole('alert').filter({ hasText: '逻辑日切点需在 00:00—06:00 之间' }).waitFor();
    assert.equal(await page.getByText('已修改，尚未保存').count(), 1);
    await context.close();
  });

  it('the leave guard stops other routes, lets the own section through, and saves or discards on request', async () => {
    const { page, context, made, calls } = await openSettings('privacy', {
      replies: { save_settings: [{ path: 'privacy.detectionEnabled', message: '保存失败，未写入：磁盘已满' }] },
    });
    await page.getByRole('switch', { name: '匿名使用统计' }).click();
    await page.getByText('已修改，尚未保存').waitFor();

    // The own section's navigation button is not stopped.
    await page.getByRole('navigation', { name: '设置分类' }).getByRole('button', { name: '隐私' }).click();
    assert.equal(await page.getByRole('dialog', { name: '有未保存的修改' }).count(), 0);

    await page.getByRole('navigation', { name: '设置分类' }).getByRole('button', { name: '关于' }).click();
    const dialog = page.getByRole('dialog', { name: '有未保存的修改' });
    await dialog.waitFor();
    await dialog.getByRole('button', { name: '继续编辑' }).click();
    assert.equal(await page.getByRole('navigation', { name: '设置分类' }).locator('[aria-current="page"]').textContent(), '隐私');

    // Escape on the sheet goes through the guard too; a failed save stays on the page.
    await page.keyboard.press('Escape');
    await dialog.waitFor();
    await dialog.getByRole('button', { name: '保存并离开' }).click();
    await page.getByText('部分设置未保存').waitFor();
    assert.equal((await made('save_settings')).length, 1);
    assert.equal(await page.getByRole('navigation', { name: '设置分类' }).locator('[aria-current="page"]').textContent(), '隐私');

    await page.getByRole('button', { name: '返回小家' }).click();
    await dialog.getByRole('button', { name: '放弃修改并离开' }).click();
    await page.waitForFunction(() => JSON.parse(localStorage.getItem('tide:lastRoute')).page === 'life');
    assert.equal((await made('save_settings')).length, 1);
    assert.equal((await calls()).filter((c) => c.cmd === 'save_settings').length, 1);
    await context.close();
  });

  it('presets and launch at login save at once from the snapshot, not the draft', async () => {
    const { page, context, made } = await openSettings('overview', { replies: { save_settings: [] } });
    await page.getByRole('button', { name: /^自由夜猫/ }).click();
    await page.getByText('已切换为「自由夜猫」场景预设').waitFor();
    const preset = edited(HOME, (s) => {
      s.profile = 'nightOwl';
      Object.assign(s.work, { mode: 'unlimited', dayCutoffHour: 4, eveningRemindEnabled: false, eveningRemindHour: 2, offworkHour: 1 });
      Object.assign(s.notify, { sound: false, quickConfirmFeedback: false });
      for (const [t, n] of [['water', 60], ['eyes', 30], ['movement', 60]]) Object.assign(s.care[t], { intervalMin: n, cupMl: 350, dailyMl: 1700 });
    });
    assert.deepEqual((await made('save_settings'))[0].args, { settings: preset });

    await page.getByRole('switch', { name: '开机启动' }).click();
    await page.getByText('已开启开机启动（在托盘静默待命）').waitFor();
    assert.deepEqual((await made('save_settings'))[1].args, { settings: edited(HOME, (s) => (s.desktop.launchAtLogin = true)) });

    // A native refusal of the switch shows the first issue's message.
    await page.evaluate(() => window.__tideMock.setReply('save_settings', [{ path: 'desktop.launchAtLogin', message: '开机启动设置失败：无法写入自启动项' }]));
    await page.getByRole('switch', { name: '开机启动' }).click();
    await page.getByText('开机启动设置失败：无法写入自启动项').waitFor();
    await context.close();
  });

  it('the appearance section puts launch at login through the draft', async () => {
    const { page, context, made } = await openSettings('access', { replies: { save_settings: [] } });
    await page.getByRole('switch', { name: '开机启动' }).click();
    await page.getByRole('radio', { name: '听雨限定' }).check();
    assert.equal((await made('save_settings')).length, 0);
    await page.getByRole('button', { name: '保存设置' }).click();
    await page.getByText('已保存').waitFor();
    assert.deepEqual((await made('save_settings'))[0].args, {
      settings: edited(HOME, (s) => {
        s.desktop.launchAtLogin = true;
        s.desktop.receiptTheme = 'rainy';
      }),
    });
    await context.close();
  });

  it('sends a masked key back unchanged and a typed key once, then shows the mask again', async () => {
    const { page, context, made } = await openSettings('ai', { snap: KEYED, replies: { save_settings: [] } });
    const key = page.getByLabel('API Key');
    assert.equal(await key.inputValue(), MASK);
    await page.getByRole('spinbutton', { name: '请求超时' }).fill('30');
    await page.getByRole('button', { name: '保存设置' }).click();
    await page.getByText('已保存').waitFor();
    const first = (await made('save_settings'))[0].args.settings;
    assert.equal(first.ai.apiKey, MASK);
    assert.deepEqual(first, edited(KEYED, (s) => (s.ai.timeoutSec = 30)));

    // The mock keeps answering the old snapshot: put the timeout back so only the key differs.
    await page.getByRole('spinbutton', { name: '请求超时' }).fill(String(KEYED.settings.ai.timeoutSec));
    await key.focus();
    await page.keyboard.press('End');
    await page.keyboard.type('sk-new-2');
    assert.equal(await key.inputValue(), 'sk-new-2');
    await page.getByRole('button', { name: '保存设置' }).click();
    await page.waitForFunction(() => window.__tideMock.calls.filter((c) => c.cmd === 'save_settings').length === 2);
    const second = (await made('save_settings'))[1].args.settings;
    assert.equal(second.ai.apiKey, 'sk-new-2');
    await saveBar(page).getByText('所有修改都已保存').waitFor();
    assert.equal(await key.inputValue(), MASK);
    const stored = await page.evaluate(() => JSON.stringify({ ...localStorage }) + JSON.stringify({ ...sessionStorage }));
    assert.equal(stored.includes('sk-new-2'), false);
    await context.close();
  });

  it('shows the AI and update errors in their places', async () => {
    const replies = {
      ai_test_connection: { error: NOT_YET('ai_test_connection') },
      ai_detect_local_env: { error: NOT_YET('ai_detect_local_env') },
      update_check: { error: NOT_YET('update_check') },
    };
    const { page, context, made } = await openSettings('ai', { snap: KEYED, replies });
    await page.getByRole('button', { name: '测试连接' }).click();
    const result = page.getByRole('status').filter({ hasText: '这次没连上' });
    await result.waitFor();
    assert.equal(await result.locator('p').textContent(), NOT_YET('ai_test_connection'));
    const sent = (await made('ai_test_connection'))[0].args.settings;
    assert.equal(sent.apiKey, MASK);
    assert.equal(sent.enabled, true);

    await page.getByRole('navigation', { name: '设置分类' }).getByRole('button', { name: '关于' }).click();
    await page.getByRole('button', { name: '检查更新' }).click();
    await page.getByText(NOT_YET('update_check')).waitFor();
    assert.deepEqual((await made('update_check'))[0].args, { force: true });
    await context.close();
  });

  it('answers an unconfigured update check with its own sentence, and offers a configured one as a package', async () => {
    const base = { currentVersion: '1.0.1', latestVersion: null, pubDate: null, notes: null, downloadUrl: null, sha256: null, force: false, platform: 'linux-x86_64' };
    const { page, context, made } = await openSettings('about', { replies: { update_check: { ...base, status: 'unconfigured' } } });
    await page.getByRole('button', { name: '检查更新' }).click();
    await page.getByText('暂未配置 OSS 更新地址', { exact: true }).waitFor();
    const panel = page.getByRole('region', { name: '版本更新' });
    await panel.getByText('暂未配置 OSS 更新地址，接入后即可在线检测并下载新版本。').waitFor();
    assert.equal(await panel.getByRole('button').count(), 0);

    const url = 'http://127.0.0.1:8080/dl/tide-well_2.0_amd64.deb';
    const available = { ...base, status: 'available', latestVersion: '2.0', downloadUrl: url, sha256: 'ab'.repeat(32) };
    await page.evaluate((r) => window.__tideMock.setReply('update_check', r), available);
    await page.evaluate(() => window.__tideMock.setReply('update_download_and_install', 'tide-well_2.0_amd64.deb'));
    await page.getByRole('button', { name: '检查更新' }).click();
    await panel.getByText('发现新版本 v2.0').waitFor();
    await panel.getByRole('button', { name: '下载更新' }).click();
    await page.getByText('安装包 tide-well_2.0_amd64.deb 已下载并校验').waitFor();
    assert.deepEqual((await made('update_download_and_install'))[0].args, { url, version: '2.0', sha256: 'ab'.repeat(32) });
    const ready = '安装包已校验，保存在 /home/u/.cache/app.tidemark.TideWell/updates：用软件安装器打开 tide-well_2.0_amd64.deb，或在该文件夹的终端里运行 sudo apt install ./tide-well_2.0_amd64.deb';
    await page.evaluate(
      (m) => window.__tideMock.emit('tide://update-progress', { stage: 'ready', downloadedBytes: 10, totalBytes: 10, percent: 100, message: m, filename: 'tide-well_2.0_amd64.deb' }),
      ready,
    );
    await panel.getByText(ready).waitFor();
    await context.close();
  });

  it('stays quiet when the backup dialog is closed', async () => {
    const { page, context, made } = await openSettings('data', {
      replies: { export_data: { error: '已取消导出' }, import_preview: { error: ['已取消导入'] } },
    });
    await page.getByRole('button', { name: '导出备份' }).click();
    await page.getByRole('button', { name: '导入备份' }).click();
    await page.waitForFunction(() => window.__tideMock.calls.some((c) => c.cmd === 'import_preview'));
    await page.getByRole('button', { name: '导入备份' }).and(page.locator(':enabled')).waitFor();
    await page.getByRole('button', { name: '导出备份' }).and(page.locator(':enabled')).waitFor();
    assert.equal(await page.getByRole('dialog', { name: '无法导入该备份' }).count(), 0);
    assert.equal(await page.getByText(/已取消导出|已取消导入|无法导入该备份/).count(), 0);
    assert.equal((await made('export_data')).length, 1);
    await context.close();
  });

  it('hides an ignored version until the user checks again', async () => {
    const offer = { status: 'available', currentVersion: '1.0.1', latestVersion: '1.2.0', force: false, notes: '修好了几处' };
    const { page, context } = await openSettings('about', { replies: { update_check: offer } });
    await page.getByRole('button', { name: '检查更新' }).click();
    const panel = page.getByRole('region', { name: '版本更新' });
    await panel.getByText('发现新版本 v1.2.0').waitFor();
    await panel.getByRole('button', { name: '忽略此版本' }).click();
    await panel.waitFor({ state: 'detached' });
    assert.equal(await page.getByText('发现新版本 v1.2.0').count(), 0);
    assert.equal(await page.evaluate(() => localStorage.getItem('tide:dismissedUpdateVersion')), '1.2.0');
    await page.getByRole('button', { name: '检查更新' }).click();
    await panel.getByText('发现新版本 v1.2.0').waitFor();
    await context.close();
  });

  it('exports, refuses an import with each text, previews conflicts and commits the choices', async () => {
    const preview = {
      exportedAt: local(2026, 12, 1, 9, 30),
      eventCount: 12,
      ledgerCount: 3,
      segmentCount: 4,
      newEventCount: 9,
      duplicateEventCount: 1,
      conflictEventCount: 2,
      nickname: '阿獭',
      conflicts: [
        { id: 'evt_a', localSummary: '喝水 250 mL', incomingSummary: '喝水 300 mL' },
        { id: 'evt_b', localSummary: '远眺', incomingSummary: '活动' },
      ],
    };
    const { page, context, made } = await openSettings('data', {
      replies: { export_data: '/tmp/tidemark-backup.json', import_preview: { error: ['备份缺少 schema', '备份中的事件无法读取'] } },
    });
    await page.getByRole('button', { name: '导出备份' }).click();
    await page.getByText('备份已导出：/tmp/tidemark-backup.json').waitFor();

    await page.getByRole('button', { name: '导入备份' }).click();
    const refused = page.getByRole('dialog', { name: '无法导入该备份' });
    await refused.waitFor();
    assert.deepEqual(await refused.locator('li').allTextContents(), ['备份缺少 schema', '备份中的事件无法读取']);
    await refused.getByRole('button', { name: '关闭' }).last().click();

    await page.evaluate((p) => window.__tideMock.setReply('import_preview', p), preview);
    await page.getByRole('button', { name: '导入备份' }).click();
    const dialog = page.getByRole('dialog', { name: '导入备份预览' });
    await dialog.waitFor();
    await dialog.getByText('9 · 1 · 2').waitFor();
    await dialog.getByText('阿獭（合并时保留本机偏好）').waitFor();
    const commit = dialog.getByRole('button', { name: '确认导入' });
    await dialog.getByRole('radiogroup', { name: '第 1 条记录保留哪份' }).getByText('改用备份的').click();
    assert.equal(await commit.isDisabled(), true);
    await dialog.getByText('还有记录未选择，暂时不能提交。').waitFor();
    await dialog.getByRole('radiogroup', { name: '第 2 条记录保留哪份' }).getByText('先跳过').click();
    await commit.click();
    await page.getByText('导入完成，已建立可恢复快照').waitFor();
    assert.deepEqual((await made('import_commit'))[0].args, {
      mode: 'merge',
      conflictChoices: [
        { id: 'evt_a', mode: 'useImport' },
        { id: 'evt_b', mode: 'skip' },
      ],
    });
    assert.equal(await dialog.count(), 0);

    // Replace sends no choices even after choices were made in merge mode.
    await page.getByRole('button', { name: '导入备份' }).click();
    await dialog.getByRole('radiogroup', { name: '第 1 条记录保留哪份' }).getByText('保留这台电脑的').click();
    await dialog.getByText('替换', { exact: true }).click();
    await dialog.getByRole('button', { name: '确认导入' }).click();
    await page.waitForFunction(() => window.__tideMock.calls.filter((c) => c.cmd === 'import_commit').length === 2);
    assert.deepEqual((await made('import_commit'))[1].args, { mode: 'replace', conflictChoices: [] });
    await context.close();
  });

  it('deletes only after the typed confirmation; the dialog opens on the safe choice', async () => {
    const { page, context, made } = await openSettings('data');
    await page.getByRole('button', { name: '删除本地数据' }).click();
    const dialog = page.getByRole('dialog', { name: '删除本地数据' });
    await dialog.waitFor();
    await page.waitForFunction(() => document.activeElement?.textContent === '保留记录');
    assert.equal(await dialog.getByRole('radio', { name: '仅清关怀与电脑活动历史' }).isChecked(), true);
    // Resetting everything leaves the safety copies of imports and the set-aside unreadable files; the dialog names both.
    const kept = '导入前自动保存的安全副本会留在数据文件夹的 backups 文件夹中，无法读取而被另存一旁的数据文件（数据文件夹中的 tide-well.corrupt-* 文件）也会留着，它们都可以在那里手动删除。';
    assert.deepEqual(await dialog.locator('.st-radio-card', { hasText: kept }).locator('.st-radio-title').allTextContents(), ['重置全部本地数据']);
    const confirm = dialog.getByRole('button', { name: '确认删除' });
    const field = dialog.getByPlaceholder('输入删除');
    for (const [typed, enabled] of [
      ['删', false],
      [' 删除 ', true],
    ]) {
      await field.fill(typed);
      assert.equal(await confirm.isEnabled(), enabled, typed);
    }
    await dialog.getByRole('radio', { name: '仅清电脑活动记录' }).check();
    await confirm.click();
    await page.getByText('已清除电脑活动记录').waitFor();
    assert.deepEqual((await made('delete_data')).map((c) => c.args), [{ scope: 'activity' }]);
    await context.close();
  });
});
