import { render } from 'preact';
import { App } from './App';
import { chooseTransport, connect } from './invoke';
import { installLinkRule } from './links';
import './styles.css';

connect(chooseTransport());

// In the window the host installs the link rule before the page loads.
if (!window.chrome?.webview) installLinkRule();

render(<App />, document.getElementById('app')!);
