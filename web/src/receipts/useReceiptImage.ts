import { useCallback, useEffect, useRef, useState } from 'react';
import { errorText } from '../lib/errors';
import { useApp } from '../state/AppProvider';
import { clipboard_image_supported, copy_receipt_image, save_receipt_image } from './export';

export interface ImageTexts {
  saved: string;
  copied: string;
}

/**
 * Save and copy of a paper with their toasts and busy flags. `key` tells which paper is
 * busy where one surface holds several (the ticket book).
 */
export function useReceiptImage(texts: ImageTexts) {
  const { invoke, toast } = useApp();
  const [saving, setSaving] = useState<string | null>(null);
  const [copying, setCopying] = useState<string | null>(null);
  const alive = useRef(true);
  useEffect(() => {
    alive.current = true;
    return () => {
      alive.current = false;
    };
  }, []);

  const save = useCallback(
    async (paper: HTMLElement | null, filename: string, key = 'paper') => {
      if (saving !== null) return;
      setSaving(key);
      try {
        const { path } = await save_receipt_image(paper, invoke, filename);
        toast(texts.saved, 'success', {
          label: '在文件管理器中显示',
          // Where no file manager answers, the native side says where the picture is.
          onClick: () => void invoke('receipt_reveal_image', { path }).catch((err) => toast(errorText(err, path), 'error', undefined, path)),
        });
      } catch {
        toast('保存图片失败，请重试', 'error');
      } finally {
        if (alive.current) setSaving(null);
      }
    },
    [saving, invoke, toast, texts.saved],
  );

  const copy = useCallback(
    async (paper: HTMLElement | null, key = 'paper') => {
      if (copying !== null) return;
      setCopying(key);
      try {
        const ok = await copy_receipt_image(paper, invoke);
        if (ok) toast(texts.copied, 'success');
        else toast('当前环境暂不支持复制图片', 'info');
      } catch {
        toast('复制图片失败，请试试保存图片', 'error');
      } finally {
        if (alive.current) setCopying(null);
      }
    },
    [copying, invoke, toast, texts.copied],
  );

  return { save, copy, saving, copying, canCopy: clipboard_image_supported() };
}
