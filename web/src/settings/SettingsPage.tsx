// The settings page: section navigation, the editable draft with its save bar, the
// page's own checks and the guard that keeps unsaved edits from being lost.
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { useApp } from '../state/AppProvider';
import { errorText } from '../lib/errors';
import { Dialog } from '../ui/controls';
import { PageState } from '../ui/PageState';
import type { Route, Settings } from '../types';
import {
  SECTIONS,
  cloneSettings,
  isDirty,
  isEditable,
  issueAt,
  localIssues,
  mergeIssues,
  readIssues,
  remaskSecrets,
  sectionOf,
} from './rules';
import type { Issue, SectionKey } from './rules';
import type { SectionProps } from './parts';
import { OverviewSection } from './OverviewSection';
import { RemindersSection } from './RemindersSection';
import { WorkSection } from './WorkSection';
import { PrivacySection } from './PrivacySection';
import { NotifySection } from './NotifySection';
import { AccessSection } from './AccessSection';
import { AiSection } from './AiSection';
import { DataSection } from './DataSection';
import { AboutSection } from './AboutSection';
import './settings.css';

export function SettingsPage({ section: param }: { section: string | null | undefined }) {
  const section = sectionOf(param);
  // A new visit of a section starts from the snapshot again.
  return <SettingsFrame key={section} section={section} />;
}

function SettingsFrame({ section }: { section: SectionKey }) {
  const { snap, invoke, toast, go, setLeaveGuard } = useApp();
  const [draft, setDraft] = useState<Settings | null>(() => (snap ? cloneSettings(snap.settings) : null));
  const [savedIssues, setSavedIssues] = useState<Issue[]>([]);
  const [saving, setSaving] = useState(false);
  const [pending, setPending] = useState<Route | null>(null);
  const editable = isEditable(section);

  const hasSnap = !!snap;
  useEffect(() => {
    if (hasSnap && draft === null && snap) setDraft(cloneSettings(snap.settings));
  }, [hasSnap, draft, snap]);

  const local = useMemo(() => (editable && draft ? localIssues(draft) : []), [editable, draft]);
  const shown = useMemo(() => mergeIssues(local, savedIssues), [local, savedIssues]);
  const dirty = isDirty(section, draft, snap?.settings);

  const draftRef = useRef(draft);
  draftRef.current = draft;

  const patch = useCallback((change: (d: Settings) => void) => {
    setDraft((d) => {
      const copy = cloneSettings(d ?? {});
      change(copy);
      return copy;
    });
  }, []);

  const save = useCallback(async (): Promise<boolean> => {
    const current = draftRef.current;
    if (!current) return false;
    if (localIssues(current).length > 0) {
      toast('部分设置未保存', 'error');
      return false;
    }
    setSaving(true);
    try {
      let list: Issue[];
      try {
        list = readIssues(await invoke('save_settings', { settings: current })) ?? [];
      } catch (err) {
        // A list of issues is an answer, even when it comes as a rejection.
        const issues = readIssues(err);
        if (!issues || issues.length === 0) throw err;
        list = issues;
      }
      setSavedIssues(list);
      if (list.length === 0) {
        toast('已保存', 'success');
        setDraft((d) => (d ? remaskSecrets(d) : d));
        return true;
      }
      toast('部分设置未保存', 'error');
      return false;
    } catch (err) {
      toast(errorText(err, '操作失败，请重试'), 'error');
      return false;
    } finally {
      setSaving(false);
    }
  }, [invoke, toast]);

  const cancel = () => {
    if (snap) setDraft(cloneSettings(snap.settings));
    setSavedIssues([]);
  };

  // While dirty, a navigation away (other than to this very section) is stopped and remembered.
  useEffect(() => {
    if (!dirty) {
      setLeaveGuard(null);
      setPending(null);
      return;
    }
    setLeaveGuard((r) => {
      if (r.page === 'settings' && sectionOf(r.param) === section) return false;
      setPending(r);
      return true;
    });
    return () => setLeaveGuard(null);
  }, [dirty, section, setLeaveGuard]);

  const leave = (r: Route) => {
    setLeaveGuard(null);
    setPending(null);
    go(r.page, r.param ?? null);
  };

  if (!snap || !draft) return <PageState kind="loading" title="正在加载设置" />;

  const props: SectionProps = { snap, draft, patch, issue: (path) => issueAt(shown, path) };

  return (
    <div className={`settings-page is-section-${section}`}>
      <div className="st-scroll">
        <header className="st-header">
          <h2 className="page-title">设置</h2>
          <p className="caption">像打理小家一样调整节奏，所有偏好只保存在这台电脑。</p>
        </header>
        <nav className="st-nav" aria-label="设置分类">
          {SECTIONS.map((s) => (
            <button
              key={s.key}
              type="button"
              className={s.key === section ? 'st-nav-item is-current' : 'st-nav-item'}
              aria-current={s.key === section ? 'page' : undefined}
              data-icon={s.icon}
              onClick={() => go('settings', s.key)}
            >
              {s.label}
            </button>
          ))}
        </nav>
        <div className="st-body">
          {section === 'overview' && <OverviewSection snap={snap} />}
          {section === 'reminders' && <RemindersSection {...props} />}
          {section === 'work' && <WorkSection {...props} />}
          {section === 'ai' && <AiSection {...props} />}
          {section === 'privacy' && <PrivacySection {...props} />}
          {section === 'notify' && <NotifySection {...props} />}
          {section === 'access' && <AccessSection {...props} />}
          {section === 'data' && <DataSection />}
          {section === 'about' && <AboutSection />}
        </div>
      </div>
      {editable && (
        <div className={dirty ? 'st-savebar is-dirty' : 'st-savebar'} role="region" aria-label="保存设置">
          {dirty ? (
            <>
              <span className="st-savebar-text">已修改，尚未保存</span>
              <button type="button" className="btn btn-ghost btn-sm" disabled={saving} onClick={cancel}>
                取消
              </button>
              <button type="button" className="btn btn-primary btn-sm" disabled={saving || local.length > 0} onClick={() => void save()}>
                {saving ? '保存中…' : '保存设置'}
              </button>
            </>
          ) : (
            <span className="st-savebar-text">所有修改都已保存</span>
          )}
        </div>
      )}
      {pending && (
        <Dialog
          title="有未保存的修改"
          onClose={() => setPending(null)}
          primary={{
            label: saving ? '保存中…' : '保存并离开',
            disabled: saving,
            onClick: () => {
              const target = pending;
              // A failed save stays on the page with its issues in view.
              void save().then((ok) => (ok ? leave(target) : setPending(null)));
            },
          }}
          secondary={{ label: '继续编辑', onClick: () => setPending(null) }}
          tertiary={{
            label: '放弃修改并离开',
            onClick: () => {
              const target = pending;
              cancel();
              leave(target);
            },
          }}
        >
          <p>离开会丢失本次修改。可以先保存，或明确放弃后再离开。</p>
        </Dialog>
      )}
    </div>
  );
}

