import { useEffect } from 'preact/hooks';
import logo from '../assets/keldrin.png';
import type { Update } from '../bindings/update';
import { useLiveState } from '../hooks';
import { errorText } from '../invoke';
import { openOutside } from '../links';
import { getVersion } from '../shell';

const MAKER_SITE = 'https://www.vantro.example';
const HELP_URL = `${MAKER_SITE}/products/keldrin/help/`;
const PRODUCT_URL = `${MAKER_SITE}/products/keldrin/`;
const CONTACT = 'support@vantro.example';
const CONTACT_URL = `mailto:${CONTACT}`;
const FEEDBACK_URL = `${CONTACT_URL}?subject=${encodeURIComponent('克德林问题反馈')}`;

/** A link that opens outside the program instead of navigating the page. */
function ExternalLink({ url, text }: { url: string; text: string }) {
  return (
    <a
      class="external-link"
      href={url}
      onClick={(event) => {
        event.preventDefault();
        openOutside(url);
      }}
    >
      {text}
    </a>
  );
}

export function Settings() {
  const [version, setVersion] = useLiveState('');
  const [checking, setChecking] = useLiveState(false);
  const [installing, setInstalling] = useLiveState(false);
  const [status, setStatus] = useLiveState('');
  const [update, setUpdate] = useLiveState<Update | null>(null);

  useEffect(() => {
    // A failed query leaves "版本 v" and "v" alone.
    getVersion().then(setVersion, () => {});
  }, []);

  // The messages name the version this page shows, not the one the update component reports.
  async function checkForUpdate() {
    setChecking(true);
    setStatus('正在检查更新…');
    setUpdate(null);
    try {
      // The bindings are files of their own, loaded only when the user asks.
      const { check } = await import('../bindings/update');
      const offered = await check();
      if (offered) {
        setUpdate(offered);
        setStatus(`发现新版本 v${offered.version}（当前 v${version}）`);
      } else {
        setStatus(`当前已是最新版本（v${version}）`);
      }
    } catch (error) {
      setStatus(`检查更新失败: ${errorText(error)}`);
    } finally {
      setChecking(false);
    }
  }

  // On Windows the update component ends the program once the installer runs, so the rest of
  // this is reached only where installing returns.
  async function install() {
    if (!update) return;
    setInstalling(true);
    setStatus('正在下载并安装更新…');
    try {
      await update.downloadAndInstall();
      setStatus('更新已安装，正在重启…');
      const { relaunch } = await import('../bindings/process');
      await relaunch();
    } catch (error) {
      setStatus(`更新失败: ${errorText(error)}`);
    } finally {
      setInstalling(false);
    }
  }

  const notes = update?.body ?? '';

  return (
    <div>
      <div class="card product-card">
        <img class="product-logo" src={logo} alt="克德林 Keldrin" width={64} height={64} />
        <div>
          <div class="product-name">克德林 Keldrin</div>
          <div class="product-tagline">彻底卸载 · 残留清理 · 启动项管理</div>
          <div class="product-version">版本 v{version}</div>
        </div>
      </div>

      <div class="card">
        <div class="card-title">版本更新</div>
        <div class="update-row">
          <button
            type="button"
            class="btn btn-secondary"
            disabled={checking || installing}
            onClick={() => void checkForUpdate()}
          >
            {checking ? '检查中...' : '检查更新'}
          </button>
          {update && (
            <button type="button" class="btn btn-primary" disabled={installing} onClick={() => void install()}>
              {installing ? '下载安装中...' : `下载并安装 v${update.version}`}
            </button>
          )}
          {status && <span class="update-status">{status}</span>}
        </div>
        {update && notes && <div class="update-notes">更新说明：{notes}</div>}
      </div>

      <div class="card">
        <div class="card-title">帮助与联系</div>
        <div class="link-row">
          <button type="button" class="btn btn-secondary btn-sm" onClick={() => openOutside(HELP_URL)}>
            使用帮助
          </button>
          <button type="button" class="btn btn-secondary btn-sm" onClick={() => openOutside(PRODUCT_URL)}>
            产品页面
          </button>
          <button type="button" class="btn btn-secondary btn-sm" onClick={() => openOutside(FEEDBACK_URL)}>
            问题反馈
          </button>
        </div>
      </div>

      <div class="card">
        <div class="card-title">关于</div>
        <div class="info-grid">
          <span class="label">软件名称</span>
          <span class="value">克德林 Keldrin</span>
          <span class="label">版本</span>
          <span class="value">v{version}</span>
          <span class="label">官网</span>
          <span class="value">
            <ExternalLink url={MAKER_SITE} text={MAKER_SITE} />
          </span>
          <span class="label">联系邮箱</span>
          <span class="value">
            <ExternalLink url={CONTACT_URL} text={CONTACT} />
          </span>
        </div>
      </div>
    </div>
  );
}
