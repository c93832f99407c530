import { render } from 'preact';
import { App } from './App';
import { chooseTransport, connect } from './invoke';
import { installLinkRule } from './links';
import './styles.css';

connect(chooseTransport());

// One link rule for both front ends: the window's host script leaves links to the page.
installLinkRule();

render(<App />, document.getElementById('app')!);
