import { Component } from 'react';
import type { ErrorInfo, ReactNode } from 'react';

interface State {
  error: Error | null;
}

export class ErrorBoundary extends Component<{ children: ReactNode }, State> {
  state: State = { error: null };

  static getDerivedStateFromError(error: unknown): State {
    return { error: error instanceof Error ? error : new Error(String(error)) };
  }

  componentDidCatch(error: unknown, info: ErrorInfo) {
    console.error('tide: 渲染出错', error, info.componentStack);
  }

  render() {
    if (!this.state.error) return this.props.children;
    return (
      <div className="page-fallback" role="alert">
        <h1 className="page-fallback-title">界面出了点问题</h1>
        <p className="caption">{this.state.error.message}</p>
        <button type="button" className="btn btn-primary" onClick={() => location.reload()}>
          重新加载
        </button>
      </div>
    );
  }
}
