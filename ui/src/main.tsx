import { render } from 'preact';
import { App } from './App';
import { chooseTransport, connect, startHeartbeat } from './invoke';
import { installLinkRule } from './links';
import './styles.css';

const transport = chooseTransport();
connect(transport);
if (transport) startHeartbeat();

// One link rule for both front ends: the window's host script leaves links to the page.
installLinkRule();

render(<App />, document.getElementById('app')!);
